// What a report collects of a window: rows, pictures, page controls, and the step count the
// progress window runs to; the hint and caption rules; the base names of the report's files.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "test_forms.h"
#include "wndreport/wnd_items.h"

namespace plq {
namespace {

using test::FormParts;
using test::OpenTestForm;

// The fullest form, used by all the Collect tests; their expected counts rest on it, so a part
// added here changes them.
FormParts Everything() {
  FormParts parts;
  parts.pageControls = 2;
  parts.hiddenPageControl = true;
  parts.menuBar = parts.popups = parts.toolBar = parts.speedButtons = parts.pushButtons = true;
  return parts;
}

struct Row {
  std::string caption, hint;
  int level;
};

// Reduces the items to plain values, leaving the pictures out, so that a whole list can be
// compared in one check and the order and levels count too.
std::vector<Row> Rows(const std::vector<TWndItem>& items) {
  std::vector<Row> rows;
  for (const TWndItem& i : items)
    rows.push_back({i.Caption().toStdString(), i.Hint().toStdString(), i.Level});
  return rows;
}

// Needed by the comparison of whole vectors in EXPECT_EQ.
bool operator==(const Row& a, const Row& b) {
  return a.caption == b.caption && a.hint == b.hint && a.level == b.level;
}
// Lets a failed comparison show the rows as readable text.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.caption << " | " << r.hint << " | " << r.level << "}";
}

// The step total comes to 20: 17 collected elements and three fixed steps for the picture, the
// notes and the links. The progress window runs to this number, so a new kind of element must be
// counted here as well as collected.
TEST(Collect, DescribesEveryKindOfElementAndCountsTheSteps) {
  auto form = OpenTestForm(Everything());
  // Stops the test here, since everything below uses the form.
  ASSERT_TRUE(form);
  TWndItems items;
  items.Collect(form.get(), AllRepItems());

  EXPECT_FALSE(items.Screenshot.isNull());
  EXPECT_EQ(items.Screenshot.size(), form->size());
  // The blank-captioned menu gives no row; its item still comes, one level deeper.
  const std::vector<Row> menus = {
      {"Fájl (10)", "", 0},        {"Új (11)", "Hosszú leírás", 1},
      {"Mentés (0)", "Ment|", 1},  {"Több (0)", "", 1},
      {"Még több (0)", "", 2},     {"Negyedik (0)", "Legmélyebb sor", 3},
      {"Rejtett alatt (0)", "", 1}};
  // Compares order, hints and levels together. "Ment|" keeps its bar because nothing follows it,
  // as the hint cases below show.
  EXPECT_EQ(Rows(items.Menus), menus);
  // Compares the menu pointers themselves, in order: these are the form's own menus, not copies.
  EXPECT_EQ(items.PopupMenus, (std::vector<QMenu*>{form->pmLista, form->pmStatic}));
  // The separator and the hidden action are no buttons; the pictures have the bar's size.
  ASSERT_EQ(items.BarButtons.size(), 2u);
  EXPECT_EQ(items.BarButtons[0].Hint(), "Új rekord felvétele");
  EXPECT_EQ(items.BarButtons[1].Hint(), "A kijelölt rekord törlése");
  EXPECT_EQ(items.BarButtons[0].Picture.size(), QSize(16, 16));
  // The size alone would also fit an empty picture; the red centre shows that the icon was really
  // drawn.
  EXPECT_EQ(items.BarButtons[0].Picture.toImage().pixelColor(8, 8), QColor(Qt::red));
  ASSERT_EQ(items.SpeedButtons.size(), 2u);
  EXPECT_EQ(items.SpeedButtons[0].Hint(), "Kapcsolódó nyilvántartások beállításai");
  EXPECT_EQ(items.SpeedButtons[1].Hint(), "Keresés a listában");
  // Unlike the bar's pictures, those of the speed buttons and push buttons have the size of the
  // control itself.
  EXPECT_EQ(items.SpeedButtons[0].Picture.size(), form->sbAlny->size());
  // The hidden button and the one on the hidden page are left out.
  const std::vector<Row> buttons = {{"Ok", "Az adatok mentése", 0}, {"Mégsem", "", 0}};
  EXPECT_EQ(Rows(items.Buttons), buttons);
  EXPECT_EQ(items.Buttons[0].Picture.size(), form->btnOk->size());
  // The page control on the second page of the first is not shown, so not collected.
  EXPECT_EQ(items.PageControls, (std::vector<QWidget*>{form->pages1, (QWidget*)form->pages2}));
  // 7 menu rows + 2 pop-ups + 2 + 2 + 2 buttons + 2 page controls + picture, notes, links.
  EXPECT_EQ(items.StepCount, 7 + 2 + 2 + 2 + 2 + 2 + 3);
}

TEST(Collect, TakesOnlyTheItemsAskedFor) {
  auto form = OpenTestForm(Everything());
  ASSERT_TRUE(form);
  TWndItems items;
  // Starts from an empty set and switches on two items. The lists not asked for must stay empty
  // even though the form has something for each of them.
  items.Collect(form.get(), TRepItems().set(riBitButtons).set(riNotes));
  EXPECT_TRUE(items.Screenshot.isNull());
  EXPECT_TRUE(items.Menus.empty());
  EXPECT_TRUE(items.PopupMenus.empty());
  EXPECT_TRUE(items.PageControls.empty());
  EXPECT_EQ(items.Buttons.size(), 2u);
  // Two buttons and one step for the notes, which count although they collect nothing here. The
  // fixed steps for picture and links fall away with their items.
  EXPECT_EQ(items.StepCount, 2 + 1);
}

TEST(Collect, ShowsAPageControlOnceItsPageIsShown) {
  auto form = OpenTestForm(Everything());
  ASSERT_TRUE(form);
  // Must come before Collect, which goes by what is shown at that moment.
  form->pages1->setCurrentIndex(1);
  TWndItems items;
  items.Collect(form.get(), TRepItems().set(riTabSheets).set(riBitButtons));
  // The walk does not go into a page control, so the inner one is still not listed; the
  // button beside it is shown now.
  EXPECT_EQ(items.PageControls.size(), 2u);
  // One more than with the first page in front: the button on the second page has joined, while
  // the hidden button stays out.
  EXPECT_EQ(items.Buttons.size(), 3u);
}

struct HintCase {
  const char* given;
  const char* kept;
};

class HintRule : public testing::TestWithParam<HintCase> {};

TEST_P(HintRule, KeepsTheLongPartOfAHint) {
  TWndItem item;
  item.SetHint(QString::fromUtf8(GetParam().given));
  EXPECT_EQ(item.Hint().toStdString(), GetParam().kept);
}

// The text after the first bar is kept and trimmed; later bars belong to it, so "Egy|Kettő|Három"
// gives "Kettő|Három". If nothing follows the bar, or there is none, the hint stays as given, bar
// included.
INSTANTIATE_TEST_SUITE_P(Hints, HintRule,
                         testing::Values(HintCase{"Rövid|Hosszú leírás", "Hosszú leírás"},
                                         HintCase{"Rövid|  Hosszú  ", "Hosszú"},
                                         HintCase{"Csak rövid|", "Csak rövid|"},
                                         HintCase{"Egy|Kettő|Három", "Kettő|Három"},
                                         HintCase{"|Csak hosszú", "Csak hosszú"},
                                         HintCase{"Nincs elválasztó", "Nincs elválasztó"},
                                         HintCase{"", ""}));

// Even "&&", which Qt shows as a single ampersand, disappears whole. The blanks on either side of
// it remain, hence the two in the result.
TEST(Caption, LosesEveryAmpersand) {
  TWndItem item;
  item.SetCaption("&Mentés && kilépés");
  EXPECT_EQ(item.Caption(), "Mentés  kilépés");
}

struct NameCase {
  TNameType kind;
  const char* title;
  const char* name;
};

class DocNameRule : public testing::TestWithParam<NameCase> {};

TEST_P(DocNameRule, NamesTheFilesByTheKindChosen) {
  QWidget form;
  form.setObjectName("Adatok");
  form.setWindowTitle(QString::fromUtf8(GetParam().title));
  // A dynamic property, which needs no declaration in the widget's class; the help code name is
  // read from it.
  form.setProperty("helpContext", 1234);
  EXPECT_EQ(MakeDocName(&form, GetParam().kind).toStdString(), GetParam().name);
}

// Only the title needs cleaning: colon, slash and backslash become "_", while "*" and "?" become
// blanks. A blank at the end is kept, so "C:\mi*ez?" ends in one. A kind outside the enumeration
// falls back to the object name.
INSTANTIATE_TEST_SUITE_P(Kinds, DocNameRule,
                         testing::Values(NameCase{WindowName, "Adatok: 2024/1", "Adatok"},
                                         NameCase{WindowTitle, "Adatok: 2024/1", "Adatok_ 2024_1"},
                                         NameCase{WindowTitle, "C:\\mi*ez?", "C__mi ez "},
                                         NameCase{WindowHelpCode, "Adatok: 2024/1", "1234"},
                                         NameCase{TNameType(7), "Adatok: 2024/1", "Adatok"}));

// A form without the property still gets a usable name, not an empty one.
TEST(DocName, HelpCodeIsZeroWithoutAHelpContext) {
  QWidget form;
  EXPECT_EQ(MakeDocName(&form, WindowHelpCode), "0");
}

struct KeyCase {
  int key;
  Qt::KeyboardModifiers modifiers;
  int value;
};

class ShortCutValues : public testing::TestWithParam<KeyCase> {};

TEST_P(ShortCutValues, FormTheVirtualKeyWithTheModifierFlags) {
  EXPECT_EQ(ShortCutValue(GetParam().key, GetParam().modifiers), GetParam().value);
}

// The value is the virtual key code plus 8192 for Shift, 16384 for Ctrl and 32768 for Alt. F9 is
// 0x78, or 120, so Shift+F9 gives 120 + 8192 = 8312. The keypad flag adds nothing: Shift+F11 is
// 122 + 8192 = 8314. A modifier key pressed by itself is no shortcut and gives 0, without even its
// own flag.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortCutValues,
    testing::Values(KeyCase{Qt::Key_F9, Qt::ShiftModifier, 8312},
                    KeyCase{Qt::Key_F12, Qt::ShiftModifier, 8315},
                    KeyCase{Qt::Key_F10, Qt::NoModifier, 0x79},
                    KeyCase{Qt::Key_F9, Qt::ShiftModifier | Qt::ControlModifier,
                            0x78 + 8192 + 16384},
                    KeyCase{Qt::Key_A, Qt::AltModifier, 0x41 + 32768},
                    KeyCase{Qt::Key_F11, Qt::ShiftModifier | Qt::KeypadModifier, 8314},
                    KeyCase{Qt::Key_Shift, Qt::ShiftModifier, 0}));

}  // namespace
}  // namespace plq
