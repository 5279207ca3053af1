#include "wndreport/wnd_font_dlg.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace plq {

namespace {

// The colours of the word processor's colour table; any other is written as automatic.
struct NamedColor {
  const char* name;
  QRgb rgb;
};
constexpr NamedColor kColors[] = {
    {"Fekete", 0x000000},   {"Kék", 0x0000FF},       {"Világoszöld", 0x00FF00},
    {"Piros", 0xFF0000},    {"Sárga", 0xFFFF00},     {"Fehér", 0xFFFFFF},
    {"Sötétkék", 0x000080}, {"Kékeszöld", 0x008080}, {"Zöld", 0x008000},
};

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  return QIcon(pixmap);
}

}  // namespace

TWndFontDlg::TWndFontDlg(const TRepFont& font, QWidget* parent) : QDialog(parent), original_(font) {
  setObjectName("FontDialog");
  setWindowTitle("Betűtípus");
  FontPanel = new QFontDialog(this);
  FontPanel->setWindowFlags(Qt::Widget);
  FontPanel->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  // A family this machine lacks is shown as the one that stands in for it when text is drawn
  // (Liberation Sans for Arial), not as whatever the panel's list happens to offer first.
  // The style goes by the face's own name: the panel looks it up in its list by name, and
  // with Qt's texts in Hungarian the name it would make itself ("Dőlt") is in no list.
  const QFontInfo drawn(font.font);
  QFont start = font.font;
  start.setFamilies({drawn.family()});
  start.setStyleName(drawn.styleName());
  FontPanel->setCurrentFont(start);
  // A copy of its own: the panel changes its font in place as the user picks.
  shown_.fromString(FontPanel->currentFont().toString());

  cbColor = new QComboBox(this);
  cbColor->setObjectName("cbColor");
  for (const NamedColor& c : kColors)
    cbColor->addItem(Swatch(QColor(c.rgb)), QString::fromUtf8(c.name), QColor(c.rgb));
  int current = cbColor->findData(font.color);
  if (current < 0) {
    cbColor->addItem(Swatch(font.color), "Egyéni", font.color);
    current = cbColor->count() - 1;
  }
  cbColor->setCurrentIndex(current);

  btnOk = new QPushButton("&Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton("&Mégsem", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Szín:", this));
  bottom->addWidget(cbColor, 1);
  bottom->addSpacing(24);
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FontPanel);
  layout->addLayout(bottom);
}

TRepFont TWndFontDlg::Chosen() const {
  TRepFont chosen = original_;
  const QFont picked = FontPanel->currentFont();
  if (picked.family() != shown_.family()) chosen.font.setFamily(picked.family());
  // A size given in pixels stays in pixels until the user picks another.
  if (picked.pointSizeF() != shown_.pointSizeF()) chosen.font.setPointSizeF(picked.pointSizeF());
  if (picked.weight() != shown_.weight()) chosen.font.setWeight(picked.weight());
  if (picked.italic() != shown_.italic()) chosen.font.setItalic(picked.italic());
  if (picked.underline() != shown_.underline()) chosen.font.setUnderline(picked.underline());
  if (picked.strikeOut() != shown_.strikeOut()) chosen.font.setStrikeOut(picked.strikeOut());
  chosen.color = cbColor->currentData().value<QColor>();
  return chosen;
}

}  // namespace plq
