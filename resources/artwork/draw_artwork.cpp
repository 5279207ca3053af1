// Draws the wizard's artwork: the background (product and vendor logo) and the three
// button pictures. Run once; the pictures are committed, so the build needs no generator.
//   g++ -std=c++20 -fPIC draw_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_artwork
//   QT_QPA_PLATFORM=offscreen ./draw_artwork ..
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kTeal(0, 122, 140);
const QColor kOrange(232, 128, 24);

// The product mark: a rounded square with a stylised "K" built of two strokes and a dot.
void DrawProductLogo(QPainter& p, QPointF at) {
  QRectF box(at, QSizeF(38, 38));
  QLinearGradient g(box.topLeft(), box.bottomRight());
  g.setColorAt(0, kTeal.lighter(130));
  g.setColorAt(1, kNavy);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(box, 8, 8);
  p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPointF o = box.topLeft();
  p.drawLine(o + QPointF(12, 9), o + QPointF(12, 29));
  p.drawLine(o + QPointF(27, 9), o + QPointF(15, 19));
  p.drawLine(o + QPointF(15, 19), o + QPointF(27, 29));
  p.setPen(Qt::NoPen);
  p.setBrush(kOrange);
  p.drawEllipse(o + QPointF(30, 8), 3.2, 3.2);

  QFont f("Liberation Sans");
  f.setPixelSize(19);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kNavy);
  p.drawText(QPointF(at.x() + 46, at.y() + 20), "Kalvora");
  f.setPixelSize(10);
  f.setBold(false);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  p.setFont(f);
  p.setPen(kTeal.darker(120));
  p.drawText(QPointF(at.x() + 47, at.y() + 35), "HUMÁN RENDSZER");
}

// The vendor mark: the product family's name in a speech-bubble outline.
void DrawVendorLogo(QPainter& p, QPointF at) {
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(at, QSizeF(80, 26)), 13, 13);
  QPainterPath tail;
  tail.moveTo(at + QPointF(16, 24));
  tail.lineTo(at + QPointF(10, 33));
  tail.lineTo(at + QPointF(26, 25));
  tail.closeSubpath();
  bubble = bubble.united(tail);
  p.setPen(QPen(kOrange, 1.6));
  p.setBrush(QColor(255, 255, 255, 170));
  p.drawPath(bubble);
  QFont f("Liberation Sans");
  f.setPixelSize(16);
  f.setBold(true);
  f.setItalic(true);
  p.setFont(f);
  p.setPen(kNavy);
  p.drawText(QRectF(at, QSizeF(80, 26)), Qt::AlignCenter, "q-dox");
}

QImage Background() {
  QImage img(510, 311, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Title band, content area and button band in three calm tones.
  QLinearGradient top(0, 0, 510, 0);
  top.setColorAt(0, QColor(226, 238, 248));
  top.setColorAt(1, QColor(250, 252, 255));
  p.fillRect(0, 0, 510, 52, top);
  p.fillRect(0, 52, 510, 209, QColor(244, 247, 251));
  QLinearGradient bottom(0, 261, 0, 311);
  bottom.setColorAt(0, QColor(236, 242, 249));
  bottom.setColorAt(1, QColor(208, 222, 238));
  p.fillRect(0, 261, 510, 50, bottom);
  // A soft arc through the title band that ties the two logos together.
  QRadialGradient glow(QPointF(470, -40), 220);
  glow.setColorAt(0, QColor(0, 122, 140, 60));
  glow.setColorAt(1, QColor(0, 122, 140, 0));
  p.fillRect(0, 0, 510, 52, glow);
  p.setPen(QPen(QColor(0, 122, 140, 70), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(150, -150, 520, 200), 200 * 16, 140 * 16);
  DrawProductLogo(p, QPointF(8, 7));
  DrawVendorLogo(p, QPointF(14, 270));
  return img;
}

// A button picture: a rounded pill with an icon at its left end (the caption is a label
// placed over the picture by the window).
enum class Icon { Back, Next, Exit };

QImage Button(Icon icon) {
  QImage img(70, 18, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 18);
  g.setColorAt(0, QColor(255, 255, 255));
  g.setColorAt(0.5, QColor(226, 234, 246));
  g.setColorAt(1, QColor(196, 210, 232));
  p.setPen(QPen(QColor(120, 140, 180), 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.5, 0.5, 69, 17), 8.5, 8.5);
  QColor c = icon == Icon::Exit ? QColor(190, 40, 30) : QColor(0, 110, 60);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(10, 9), 6.5, 6.5);
  p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (icon) {
    case Icon::Back:
      p.drawPolyline(QPolygonF({QPointF(11.5, 5.5), QPointF(8, 9), QPointF(11.5, 12.5)}));
      break;
    case Icon::Next:
      p.drawPolyline(QPolygonF({QPointF(8.5, 5.5), QPointF(12, 9), QPointF(8.5, 12.5)}));
      break;
    case Icon::Exit:
      p.drawLine(QPointF(7.5, 6.5), QPointF(12.5, 11.5));
      p.drawLine(QPointF(12.5, 6.5), QPointF(7.5, 11.5));
      break;
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QString root = argc > 1 ? QString(argv[1]) : QString("..");
  bool ok = Background().save(root + "/jpeg/background.jpg", "JPEG", 92) &&
            Button(Icon::Back).save(root + "/buttons/back.png") &&
            Button(Icon::Next).save(root + "/buttons/next.png") &&
            Button(Icon::Exit).save(root + "/buttons/exit.png");
  if (!ok) std::fprintf(stderr, "draw_artwork: cannot write into %s\n", qPrintable(root));
  return ok ? 0 : 1;
}
