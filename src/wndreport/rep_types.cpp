#include "wndreport/rep_types.h"

#include <cmath>

namespace plq {

namespace {

const QColor kNavy(0, 0, 128);

struct FontDefault {
  const char* caption;
  QColor color;
  bool bold, italic, underline, large;
};

// Every font but the first: Arial, 10 points (12 for the form's title).
constexpr int kRoles = FontCount;
// Rows stand in FontRole order, because callers index the table with the role; a misplaced row
// would give a role another's style and caption.
const std::array<FontDefault, kRoles>& Defaults() {
  static const std::array<FontDefault, kRoles> table = {{
      {"Default", Qt::black, false, false, false, false},
      {"FormName", Qt::black, true, false, false, false},
      {"FormHelp", Qt::black, true, false, false, false},
      {"FormTitle", kNavy, true, false, false, true},
      // The sample label's caption as the dialog has always spelled it.
      {"Descrtiption", Qt::black, false, true, false, false},
      {"MenuTitle", Qt::black, true, false, true, false},
      {"MenuName", Qt::black, false, false, false, false},
      {"MenuHint", Qt::black, false, true, false, false},
      {"ButtonTitle", Qt::black, true, false, true, false},
      {"ButtonName", Qt::black, false, false, false, false},
      {"ButtonHint", Qt::black, false, true, false, false},
      {"NotesTitle", kNavy, true, false, true, false},
      {"NotesText", Qt::black, false, false, false, false},
      {"LinksTitle", kNavy, true, false, true, false},
      {"LinksText", Qt::black, false, false, false, false},
  }};
  return table;
}

// The 13 and 16 pixels come out of PointSizeOf as 10 and 12 points (9.75 rounds to 10), so both
// modes give the same sizes in the document.
TRepFont Make(const FontDefault& d, bool pixels) {
  TRepFont f;
  f.font = QFont("Arial");
  if (pixels)
    f.font.setPixelSize(d.large ? 16 : 13);
  else
    f.font.setPointSize(d.large ? 12 : 10);
  f.font.setBold(d.bold);
  f.font.setItalic(d.italic);
  f.font.setUnderline(d.underline);
  f.color = d.color;
  return f;
}

}  // namespace

TFontList::TFontList() {
  // Starts at 1: the default font comes from the application, and only the caption of row 0 is
  // used.
  for (int i = 1; i < kRoles; ++i) fonts_[i] = Make(Defaults()[i], false);
  fonts_[DefaultFont].font = QFont();
}

void TFontList::SetUpdaterFormValues() {
  for (int i = 1; i < kRoles; ++i) fonts_[i] = Make(Defaults()[i], true);
  QFont base("MS Sans Serif");
  base.setPixelSize(11);
  fonts_[DefaultFont] = {base, Qt::black};
}

QString FontRoleCaption(FontRole role) {
  return Defaults()[role].caption;
}

double PointSizeOf(const QFont& font) {
  // Pixel heights are taken at 96 dpi and rounded to whole points, as a font dialog shows them.
  if (font.pixelSize() > 0) return std::round(font.pixelSize() * 72.0 / 96.0);
  return font.pointSizeF() > 0 ? font.pointSizeF() : 10;
}

DocFont ToDocFont(const TRepFont& f) {
  DocFont d;
  d.name = f.font.family().toStdString();
  d.sizePt = PointSizeOf(f.font);
  // rgb() carries alpha in its top byte; masking it off means no real colour can equal the
  // all-ones value that marks an invalid one.
  d.rgb = f.color.isValid() ? (f.color.rgb() & 0xFFFFFFu) : 0xFFFFFFFFu;
  d.bold = f.font.bold();
  d.italic = f.font.italic();
  d.underline = f.font.underline();
  return d;
}

int ShortCutValue(int qtKey, Qt::KeyboardModifiers modifiers) {
  int vk = 0;
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
    vk = 0x70 + (qtKey - Qt::Key_F1);
  else if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    vk = qtKey;  // the same codes as the virtual keys
  else {
    switch (qtKey) {
      case Qt::Key_Backspace:
        vk = 0x08;
        break;
      case Qt::Key_Tab:
        vk = 0x09;
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        vk = 0x0D;
        break;
      case Qt::Key_Escape:
        vk = 0x1B;
        break;
      case Qt::Key_Space:
        vk = 0x20;
        break;
      case Qt::Key_PageUp:
        vk = 0x21;
        break;
      case Qt::Key_PageDown:
        vk = 0x22;
        break;
      case Qt::Key_End:
        vk = 0x23;
        break;
      case Qt::Key_Home:
        vk = 0x24;
        break;
      case Qt::Key_Left:
        vk = 0x25;
        break;
      case Qt::Key_Up:
        vk = 0x26;
        break;
      case Qt::Key_Right:
        vk = 0x27;
        break;
      case Qt::Key_Down:
        vk = 0x28;
        break;
      case Qt::Key_Insert:
        vk = 0x2D;
        break;
      case Qt::Key_Delete:
        vk = 0x2E;
        break;
      // Returns before the flags are added, so an unmapped key gives 0 even with modifiers held.
      default:
        return 0;
    }
  }
  // The codes stay below 256, so adding a flag works like setting a bit: Shift+F9 is 0x78 + 8192 =
  // 8312.
  if (modifiers & Qt::ShiftModifier) vk += kShiftFlag;
  if (modifiers & Qt::ControlModifier) vk += kCtrlFlag;
  if (modifiers & Qt::AltModifier) vk += kAltFlag;
  return vk;
}

}  // namespace plq

namespace plq {

TShortList::TShortList() {
  // The values are static, so constructing any instance discards shortcuts set earlier.
  values_ = {kShiftFlag + 0x78, kShiftFlag + 0x79, kShiftFlag + 0x7A, kShiftFlag + 0x7B};
}

}  // namespace plq
