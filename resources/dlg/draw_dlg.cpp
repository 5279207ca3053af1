// Draws the message box's pictures: the four kind icons, the light background, the button
// glyphs and the frames of the dialing animation. Run once; the pictures are committed,
// so the build needs no generator.
//   g++ -std=c++20 -fPIC draw_dlg.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_dlg
//   QT_QPA_PLATFORM=offscreen ./draw_dlg .
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

// Read by Save, so main sets it before the first picture is drawn.
QString g_dir;

// A failed write is only reported, and the remaining pictures are still drawn.
void Save(const QImage& img, const QString& name) {
  if (!img.save(g_dir + "/" + name)) std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

// Draws on a transparent square picture with antialiasing.
void Draw(int size, const QString& name, const std::function<void(QPainter&)>& paint) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  // The painter must let go of the picture before Save reads it.
  p.end();
  Save(img, name);
}

// A shaded disc with a white symbol drawn in bold type.
void Badge(QPainter& p, QColor color, const QString& symbol, QColor ink = Qt::white) {
  // The light centre lies up and left of the disc's centre (16, 16). The far rim is about 21.2
  // away from it, so radius 22 spreads the shading over the whole disc.
  QRadialGradient g(QPointF(12, 10), 22);
  g.setColorAt(0, color.lighter(150));
  g.setColorAt(1, color.darker(120));
  p.setPen(QPen(color.darker(160), 1.2));
  p.setBrush(g);
  p.drawEllipse(QRectF(2, 2, 28, 28));
  QFont f("DejaVu Sans");
  f.setBold(true);
  // A size in pixels keeps the symbol fitted to the 28 pixel disc whatever the screen's
  // resolution.
  f.setPixelSize(21);
  p.setFont(f);
  p.setPen(ink);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, symbol);
}

// Puts eight corners on a circle of radius 14.5 around (16, 16). Starting at 22.5 degrees instead
// of 0 gives the octagon flat sides at top, bottom, left and right; the first corner lands at
// about (29.4, 21.5).
void StopSign(QPainter& p) {
  QPainterPath oct;
  for (int i = 0; i < 8; ++i) {
    double a = (22.5 + 45 * i) * M_PI / 180;
    QPointF pt(16 + 14.5 * std::cos(a), 16 + 14.5 * std::sin(a));
    i == 0 ? oct.moveTo(pt) : oct.lineTo(pt);
  }
  // Draws the eighth edge, from the last corner back to the first.
  oct.closeSubpath();
  QLinearGradient g(0, 0, 0, 32);
  g.setColorAt(0, QColor(240, 60, 50));
  g.setColorAt(1, QColor(170, 0, 0));
  p.setPen(QPen(Qt::white, 1.6));
  p.setBrush(g);
  p.drawPath(oct);
  p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(11, 11), QPointF(21, 21));
  p.drawLine(QPointF(21, 11), QPointF(11, 21));
}

// A light background with a soft diagonal wash and a faint arc in the corner.
void Background() {
  QImage img(412, 87, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 412, 87);
  g.setColorAt(0, QColor(255, 255, 255));
  g.setColorAt(1, QColor(232, 240, 250));
  p.fillRect(img.rect(), g);
  p.setPen(QPen(QColor(210, 224, 242), 10));
  // The centre lies below the picture's lower edge at 87, so only the upper part of each ring
  // shows: this one rises to about y = 30, the next to about y = 5. No brush is set, so the wash
  // stays visible inside them.
  p.drawEllipse(QPointF(400, 100), 70, 70);
  p.setPen(QPen(QColor(222, 232, 246), 6));
  p.drawEllipse(QPointF(400, 100), 95, 95);
  p.end();
  Save(img, "background.png");
}

// The glyphs of the buttons, 16 x 16.
void Glyphs() {
  auto stroke = [](QColor c) { return QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
  // dx moves the whole tick sideways, which lets glyph_all place two of them in one picture.
  auto check = [&](QPainter& p, QColor c, double dx) {
    p.setPen(stroke(c));
    p.drawPolyline(QPolygonF({QPointF(2 + dx, 8.5), QPointF(6 + dx, 12.5), QPointF(13 + dx, 3.5)}));
  };
  auto cross = [&](QPainter& p, QColor c) {
    p.setPen(stroke(c));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  };
  const QColor green(0, 140, 40), red(200, 20, 20), blue(20, 80, 180), grey(90, 90, 90);
  Draw(16, "glyph_ok.png", [&](QPainter& p) { check(p, green, 0); });
  Draw(16, "glyph_yes.png", [&](QPainter& p) { check(p, blue, 0); });
  Draw(16, "glyph_all.png", [&](QPainter& p) {
    // The shifts keep both ticks within 16 pixels: their points run from 0.5 to 11.5 and from 4 to
    // 15. The darker one is drawn second and lies on top where they cross.
    check(p, green, -1.5);
    check(p, green.darker(130), 2);
  });
  Draw(16, "glyph_cancel.png", [&](QPainter& p) { cross(p, red); });
  Draw(16, "glyph_no.png", [&](QPainter& p) { cross(p, grey); });
  Draw(16, "glyph_abort.png", [&](QPainter& p) {
    p.setPen(stroke(red));
    p.drawRect(QRectF(3, 2.5, 7, 11));
    // The shaft starts inside the frame and crosses its right side at x = 10, so the arrow leads
    // out of it.
    p.drawLine(QPointF(8, 8), QPointF(14, 8));
    p.drawPolyline(QPolygonF({QPointF(11.5, 5.5), QPointF(14, 8), QPointF(11.5, 10.5)}));
  });
  Draw(16, "glyph_retry.png", [&](QPainter& p) {
    p.setPen(stroke(blue));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. This
    // arc runs from the top round the left and bottom to the right, and the arrowhead sits at its
    // starting end, pointing right.
    p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
    p.drawPolyline(QPolygonF({QPointF(7, 1), QPointF(9, 3), QPointF(7, 5)}));
  });
  Draw(16, "glyph_ignore.png", [&](QPainter& p) {
    p.setPen(stroke(blue));
    p.drawLine(QPointF(2.5, 8), QPointF(13, 8));
    p.drawPolyline(QPolygonF({QPointF(9, 4), QPointF(13, 8), QPointF(9, 12)}));
  });
}

// The dialing animation: a handset with waves that grow frame by frame.
void DialFrames() {
  // The frame number is also the number of waves: dial_1.png shows the bare handset, dial_4.png
  // three waves.
  for (int frame = 0; frame < 4; ++frame) {
    Draw(32, QString("dial_%1.png").arg(frame + 1), [&](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 128));
      QPainterPath handset;
      handset.moveTo(4, 10);
      handset.cubicTo(4, 22, 10, 28, 22, 28);
      handset.lineTo(24, 23);
      handset.lineTo(18, 20);
      handset.lineTo(15, 22);
      handset.cubicTo(12, 20, 10, 18, 9, 15);
      handset.lineTo(11, 12);
      handset.lineTo(8, 6);
      handset.closeSubpath();
      p.drawPath(handset);
      p.setBrush(Qt::NoBrush);
      for (int w = 0; w < frame; ++w) {
        // The radii are 6, 11 and 16, so the waves stand 5 pixels apart.
        int r = 6 + 5 * w;
        p.setPen(QPen(QColor(0, 122, 140), 2.2, Qt::SolidLine, Qt::RoundCap));
        // The square is centred on (16, 16) and then moved, so all waves share the centre (20,
        // 12). They span 10 to 80 degrees, up and to the right.
        p.drawArc(QRectF(16 - r, 16 - r, 2 * r, 2 * r).translated(4, -4), 10 * 16, 70 * 16);
      }
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Badge draws text, and Qt's fonts need the application object first.
  QGuiApplication app(argc, argv);
  g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  Draw(32, "ico_err.png", StopSign);
  Draw(32, "ico_inf.png", [](QPainter& p) { Badge(p, QColor(20, 80, 200), "i"); });
  Draw(32, "ico_qst.png", [](QPainter& p) { Badge(p, QColor(0, 150, 50), "?"); });
  // Dark ink here, because white would hardly show on the yellow disc.
  Draw(32, "ico_acc.png",
       [](QPainter& p) { Badge(p, QColor(240, 200, 0), "!", QColor(60, 40, 0)); });
  Background();
  Glyphs();
  DialFrames();
  return 0;
}
