#pragma once
// The window report's settings types: what a report contains, how its files are named, its
// fonts and shortcuts, and the component's error.
#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>

#include "docwriter/doc_font.h"
#include "platform/error.h"

namespace plq {

// What a report contains; the bit number is the member's ordinal.
enum TRepItem : std::uint8_t {
  riScreenShot = 0,    // picture of the whole window
  riTabSheets = 1,     // pictures of the pages of a page control, list of sub-registers
  riMenus = 2,         // the main menu as a table
  riPopUp = 3,         // each pop-up menu as a table
  riBarButtons = 4,    // tool-bar buttons
  riSpeedButtons = 5,  // speed buttons
  riBitButtons = 6,    // push buttons
  riNotes = 7,         // the Notes text
  riLinks = 8,         // the Links text
};
using TRepItems = std::bitset<9>;
inline TRepItems AllRepItems() {
  return TRepItems().set();
}

enum TNameType : std::uint8_t { WindowName = 0, WindowTitle = 1, WindowHelpCode = 2 };
enum TRepType : std::uint8_t { ScreenCapture = 0, WindowReport = 1 };

// The component's error.
class EWndReport : public Error {
 public:
  using Error::Error;
};

// Automatic saving without a work folder: the settings refuse it, a report reports it.
inline constexpr const char* kNoWorkDir = "Automatikus mentéshez nincs megadva munkakönyvtár!";

// A font of the report with its colour (Qt fonts carry none).
struct TRepFont {
  QFont font;
  QColor color = Qt::black;
  bool operator==(const TRepFont&) const = default;
};

// The fifteen fonts, in their published order.
enum FontRole : std::uint8_t {
  DefaultFont,
  FormNameFont,
  FormHelpFont,
  FormTitleFont,
  DescriptionFont,
  MenuTitleFont,
  MenuNameFont,
  MenuHintFont,
  ButtonTitleFont,
  ButtonNameFont,
  ButtonHintFont,
  NotesTitleFont,
  NotesTextFont,
  LinksTitleFont,
  LinksTextFont,
  FontCount
};

class TFontList {
 public:
  // The construction defaults: the platform's default font, then Arial in 10 and 12 points.
  TFontList();
  TRepFont& operator[](FontRole role) { return fonts_[role]; }
  const TRepFont& operator[](FontRole role) const { return fonts_[role]; }
  // The values the updater's window keeps: heights in pixels at 96 dpi.
  void SetUpdaterFormValues();
  bool operator==(const TFontList&) const = default;

 private:
  std::array<TRepFont, FontCount> fonts_;
};

// "Default", "FormName" ... as the settings dialog's sample labels read.
QString FontRoleCaption(FontRole role);

// The document's font for a report font: points from the pixel height at 96 dpi.
DocFont ToDocFont(const TRepFont& font);
// The size of a font in points, whether it was given in points or pixels.
double PointSizeOf(const QFont& font);

// The four shortcut values, held once for the program: the virtual-key code in the low
// byte, plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt.
class TShortList {
 public:
  // Resets the four values to Shift+F9 ... Shift+F12.
  TShortList();
  static int PrmsShortCut() { return values_[0]; }
  static int MainShortCut() { return values_[1]; }
  static int FormShortCut() { return values_[2]; }
  static int WndShortCut() { return values_[3]; }
  static void SetPrmsShortCut(int value) { values_[0] = value; }
  static void SetMainShortCut(int value) { values_[1] = value; }
  static void SetFormShortCut(int value) { values_[2] = value; }
  static void SetWndShortCut(int value) { values_[3] = value; }

 private:
  static inline std::array<int, 4> values_{8312, 8313, 8314, 8315};
};

constexpr int kShiftFlag = 8192, kCtrlFlag = 16384, kAltFlag = 32768;
// The shortcut value of a Qt key with its modifiers; 0 for a key without a virtual-key code.
int ShortCutValue(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace plq
