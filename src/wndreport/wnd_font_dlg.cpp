/*
 * Lets the user edit one report font and hands back a changed copy. The constructor builds the
 * controls, fills them from the given font and keeps a snapshot of what they then show; only after
 * that are the change signals connected to ShowSample, which redraws the sample. ShownFont reads
 * the controls back into a font. Chosen compares that with the snapshot and applies just the
 * differences to the original, so values the controls can only approximate survive unless the user
 * changes them.
 */
#include "wndreport/wnd_font_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace plq {

namespace {

// The colours of the word processor's colour table; any other is written as automatic.
struct NamedColor {
  const char* name;
  QRgb rgb;
};
// The values carry no alpha; QColor built from a QRgb ignores it and is opaque, so these entries
// can equal an ordinary opaque font colour in the findData search.
constexpr NamedColor kColors[] = {
    {"Fekete", 0x000000},   {"Kék", 0x0000FF},       {"Világoszöld", 0x00FF00},
    {"Piros", 0xFF0000},    {"Sárga", 0xFFFF00},     {"Fehér", 0xFFFFFF},
    {"Sötétkék", 0x000080}, {"Kékeszöld", 0x008080}, {"Zöld", 0x008000},
};

// The four styles of a document's font, in the order of a font dialog; the row's number holds
// italic in its first bit and bold in its second.
constexpr const char* kStyles[] = {"Normál", "Dőlt", "Félkövér", "Félkövér dőlt"};
constexpr int kSizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  return QIcon(pixmap);
}

// Gives up to four significant digits without trailing zeros, in the user's locale: 12.0 becomes
// 12, and 10.5 becomes 10,5 where the comma is the decimal sign. ShownFont parses with the same
// locale, so the two must change together.
QString SizeText(double points) {
  return QLocale().toString(points, 'g', 4);
}

// A list with its edit above it; choosing a row puts its text in the edit.
QListWidget* List(QWidget* parent, const char* name, QLineEdit* edit) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  QObject::connect(list, &QListWidget::currentTextChanged, edit, &QLineEdit::setText);
  return list;
}

void Select(QListWidget* list, const QString& text) {
  // MatchFixedString compares whole texts without regard to case. When nothing matches, the list
  // and its edit stay as they were.
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchFixedString);
  if (!found.isEmpty()) list->setCurrentItem(found.first());
}

}  // namespace

TWndFontDlg::TWndFontDlg(const TRepFont& font, QWidget* parent) : QDialog(parent), original_(font) {
  setObjectName("FontDialog");
  setWindowTitle("Betűtípus");

  edFamily = new QLineEdit(this);
  edFamily->setObjectName("edFamily");
  edFamily->setReadOnly(true);
  lbFamilies = List(this, "lbFamilies", edFamily);
  lbFamilies->addItems(QFontDatabase::families());

  auto* edStyle = new QLineEdit(this);
  edStyle->setObjectName("edStyle");
  edStyle->setReadOnly(true);
  lbStyles = List(this, "lbStyles", edStyle);
  for (const char* style : kStyles) lbStyles->addItem(QString::fromUtf8(style));

  edSize = new QLineEdit(this);
  edSize->setObjectName("edSize");
  auto* sizes = new QDoubleValidator(1, 999, 1, edSize);
  // Standard notation keeps exponents such as 1e2 from being typed.
  sizes->setNotation(QDoubleValidator::StandardNotation);
  edSize->setValidator(sizes);
  lbSizes = List(this, "lbSizes", edSize);
  for (int size : kSizes) lbSizes->addItem(QString::number(size));

  auto* effects = new QGroupBox("Hatások", this);
  cbStrikeOut = new QCheckBox("Á&thúzott", effects);
  cbStrikeOut->setObjectName("cbStrikeOut");
  cbUnderline = new QCheckBox("&Aláhúzott", effects);
  cbUnderline->setObjectName("cbUnderline");
  auto* effectRows = new QVBoxLayout(effects);
  effectRows->addWidget(cbStrikeOut);
  effectRows->addWidget(cbUnderline);

  auto* sample = new QGroupBox("Minta", this);
  lbSample = new QLabel("AaBbÁáŐőŰű", sample);
  lbSample->setObjectName("lbSample");
  lbSample->setAlignment(Qt::AlignCenter);
  lbSample->setMinimumHeight(64);
  auto* sampleRow = new QVBoxLayout(sample);
  sampleRow->addWidget(lbSample);

  cbColor = new QComboBox(this);
  cbColor->setObjectName("cbColor");
  for (const NamedColor& c : kColors)
    cbColor->addItem(Swatch(QColor(c.rgb)), QString::fromUtf8(c.name), QColor(c.rgb));
  // A colour outside the table gets an entry of its own, so it starts out selected and comes back
  // unchanged if the user leaves it alone.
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
  // Chosen reads the controls whichever button closed the dialog, so the caller has to look at the
  // dialog's result before using it.
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  // The size label leads to the edit because a size may be typed; the other two lead to the lists,
  // as their edits are read-only.
  const std::pair<const char*, QWidget*> captions[] = {
      {"&Betűtípus:", lbFamilies}, {"Betű&stílus:", lbStyles}, {"&Méret:", edSize}};
  for (int column = 0; column < 3; ++column) {
    auto* caption = new QLabel(QString::fromUtf8(captions[column].first), this);
    caption->setBuddy(captions[column].second);  // Alt and the underlined letter
    grid->addWidget(caption, 0, column);
  }
  grid->addWidget(edFamily, 1, 0);
  grid->addWidget(edStyle, 1, 1);
  grid->addWidget(edSize, 1, 2);
  grid->addWidget(lbFamilies, 2, 0);
  grid->addWidget(lbStyles, 2, 1);
  grid->addWidget(lbSizes, 2, 2);
  grid->addWidget(effects, 3, 0);
  grid->addWidget(sample, 3, 1, 1, 2);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Szín:", this));
  bottom->addWidget(cbColor, 1);
  bottom->addSpacing(24);
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(bottom);
  resize(560, 360);

  // A family this machine lacks is shown as the one that stands in for it when text is drawn
  // (Liberation Sans for Arial); a size in pixels as points at 96 dpi.
  Select(lbFamilies, QFontInfo(font.font).family());
  lbStyles->setCurrentRow((font.font.bold() ? 2 : 0) + (font.font.italic() ? 1 : 0));
  const QString size = SizeText(PointSizeOf(font.font));
  Select(lbSizes, size);
  // Set separately because a size such as 9.75 points has no row in the list, in which case Select
  // leaves the edit empty.
  edSize->setText(size);
  cbStrikeOut->setChecked(font.font.strikeOut());
  cbUnderline->setChecked(font.font.underline());
  // Must follow the filling of every control above: a value set after the snapshot would look like
  // the user's own change in Chosen.
  shown_ = ShownFont();

  // Connected only now, so that filling the controls does not redraw the sample again and again.
  // lbSizes is left out because its choice arrives through the text of edSize.
  for (QListWidget* list : {lbFamilies, lbStyles})
    connect(list, &QListWidget::currentRowChanged, this, &TWndFontDlg::ShowSample);
  connect(edSize, &QLineEdit::textChanged, this, &TWndFontDlg::ShowSample);
  for (QCheckBox* box : {cbStrikeOut, cbUnderline})
    connect(box, &QCheckBox::toggled, this, &TWndFontDlg::ShowSample);
  connect(cbColor, &QComboBox::currentIndexChanged, this, &TWndFontDlg::ShowSample);
  ShowSample();
}

QFont TWndFontDlg::ShownFont() const {
  QFont font(edFamily->text());
  bool ok = false;
  const double size = QLocale().toDouble(edSize->text(), &ok);
  // While the user is typing, the edit can be empty or incomplete; the original size stands in
  // until it holds a positive number.
  font.setPointSizeF(ok && size > 0 ? size : PointSizeOf(original_.font));
  // The row number is read as two bits: row 2 is bold without italic, row 3 is both. No selection
  // is -1, which has both bits set and would read as bold italic, so it is raised to 0.
  const int style = std::max(0, lbStyles->currentRow());
  font.setItalic(style & 1);
  font.setBold(style & 2);
  font.setStrikeOut(cbStrikeOut->isChecked());
  font.setUnderline(cbUnderline->isChecked());
  return font;
}

void TWndFontDlg::ShowSample() {
  QFont font = ShownFont();
  // Shown at the size the document gets: points at 96 dpi, whatever this screen's density.
  font.setPixelSize(int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
  lbSample->setFont(font);
  QPalette pal = lbSample->palette();
  pal.setColor(QPalette::WindowText, cbColor->currentData().value<QColor>());
  lbSample->setPalette(pal);
}

// Compares with the snapshot rather than with the original. Take Arial at 16 pixels on a machine
// that shows it as Liberation Sans, 12 points: if the user only picks bold, family and size match
// the snapshot, and the result is still Arial at 16 pixels, now bold.
TRepFont TWndFontDlg::Chosen() const {
  TRepFont chosen = original_;
  const QFont picked = ShownFont();
  if (picked.family() != shown_.family()) chosen.font.setFamily(picked.family());
  // A size given in pixels stays in pixels until the user picks another.
  if (picked.pointSizeF() != shown_.pointSizeF()) chosen.font.setPointSizeF(picked.pointSizeF());
  if (picked.bold() != shown_.bold()) chosen.font.setBold(picked.bold());
  if (picked.italic() != shown_.italic()) chosen.font.setItalic(picked.italic());
  if (picked.underline() != shown_.underline()) chosen.font.setUnderline(picked.underline());
  if (picked.strikeOut() != shown_.strikeOut()) chosen.font.setStrikeOut(picked.strikeOut());
  // Needs no comparison, since the entry selected at the start already holds the original colour.
  chosen.color = cbColor->currentData().value<QColor>();
  return chosen;
}

}  // namespace plq
