// The message box: sizing, the button row, focus, the details, Escape, the seam.
#include "widgets/vq_dlg_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace plq {
namespace {

// Builds a box for one call, as DlgBoxEx does, and shows it without a modal loop.
class DlgBoxTest : public ::testing::Test {
 protected:
  // The box belongs to box_, so the reference holds until the next Show or TearDown. The wait
  // matters because isVisible() of a child is true only in a shown window. It is an EXPECT since a
  // fatal assertion cannot stand in a function that returns a value.
  TvqDlgBox& Show(const std::string& text, std::vector<std::uint8_t> buttons = {mrOk},
                  std::uint8_t def = mrOk, const std::string& details = "", bool unfold = false,
                  std::uint8_t kind = dkError) {
    box_ = std::make_unique<TvqDlgBox>();
    box_->Prepare(kind, daLeft, text, details, buttons, def, unfold);
    box_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box_.get()));
    return *box_;
  }
  // The hook is static and outlives the test, while the lambdas set here capture locals by
  // reference; left in place, it would reach into a finished test.
  void TearDown() override {
    TvqDlgBox::SetShowHook(nullptr);
    box_.reset();
  }
  std::unique_ptr<TvqDlgBox> box_;
};

// A text, and the box's limits for it.
struct SizeCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold just
  // letters, digits and underscores.
  const char* what;
  std::string text;
  int minWidth, maxWidth;
  int minHeight, maxHeight;
};

class DlgBoxSizing : public DlgBoxTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DlgBoxSizing, StaysWithinTheLimits) {
  const SizeCase& c = GetParam();
  TvqDlgBox& box = Show(c.text);
  EXPECT_GE(box.width(), c.minWidth);
  EXPECT_LE(box.width(), c.maxWidth);
  EXPECT_GE(box.height(), c.minHeight);
  EXPECT_LE(box.height(), c.maxHeight);
  // Client = label + margins, whatever the text.
  EXPECT_EQ(box.width(), box.dlgText->x() + box.dlgText->width() + 8);
  // With the label at x 62 and y 4 the limits add up: 62 + 208 + 8 = 278 and 62 + 420 + 8 = 490
  // wide, 4 + 244 + 40 = 288 high.
  EXPECT_EQ(box.height(), box.dlgText->y() + box.dlgText->height() + 40);
  EXPECT_GE(box.dlgText->width(), 208);
  EXPECT_LE(box.dlgText->width(), 420);
  EXPECT_LE(box.dlgText->height(), 244);
  // The button is 25 high, so 5 pixels stay free below it: in the 88 pixel box it runs from 58 to
  // 83.
  EXPECT_EQ(box.Btn1->y(), box.height() - 30);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DlgBoxSizing,
    ::testing::Values(SizeCase{"short", "Hiba", 278, 278, 88, 88},
                      SizeCase{"semicolon_two_lines",
                               "Hiba az adatbázis megnyitása közben !;(/var/db.fdb)", 278, 490, 88,
                               288},
                      SizeCase{"long_line_wraps",
                               [] {
                                 // 600 characters with blanks between the words: in a label of at
                                 // most 420 pixels they must wrap, which pins the width to its
                                 // upper limit.
                                 std::string s;
                                 for (int i = 0; i < 60; ++i) s += "frissítés ";
                                 return s;
                               }(),
                               490, 490, 100, 288},
                      SizeCase{"many_lines_capped",
                               [] {
                                 // 80 breaks would leave about 3 pixels a line in a label of 244,
                                 // so the height has to stop at its cap.
                                 std::string s;
                                 for (int i = 0; i < 80; ++i) s += "sor;";
                                 return s;
                               }(),
                               278, 490, 288, 288}),
    [](const auto& info) { return std::string(info.param.what); });

// CR and LF together count as one break: three words give three lines, with no empty line between
// them and no CR left in the text.
TEST_F(DlgBoxTest, SemicolonAndCrLfBreakTheLine) {
  TvqDlgBox& box = Show("egy;kettő\r\nhárom");
  EXPECT_EQ(box.dlgText->text(), QString::fromUtf8("egy\nkettő\nhárom"));
}

// A list of codes and the row it gives.
struct RowCase {
  const char* what;
  std::vector<std::uint8_t> codes;
  std::vector<std::uint8_t> row;
};

class DlgBoxRow : public DlgBoxTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(DlgBoxRow, PicksValidCodesInOrderAtMostFive) {
  // The default 0 is no button's code, so the row is tested without a default of its own. Five
  // buttons need 5 * 75 + 2 * 4 = 383 pixels, more than the 278 of a box with a short text, so the
  // box has to widen for the row.
  TvqDlgBox& box = Show("Kérdés", GetParam().codes, 0);
  std::vector<std::uint8_t> shown = box.ShownButtons();
  EXPECT_EQ(shown, GetParam().row);
  // Centred, 2 pixels apart, inside the box.
  int rowWidth = static_cast<int>(shown.size()) * 75 + 2 * (static_cast<int>(shown.size()) - 1);
  // Whole pixels, rounded down: a row of 383 in a box of 490 would start at 107 / 2 = 53.
  int left = (box.width() - rowWidth) / 2;
  for (std::uint8_t code : shown) {
    QPushButton* b = box.Button(code);
    EXPECT_EQ(b->x(), left);
    EXPECT_EQ(b->size(), QSize(75, 25));
    EXPECT_GE(b->x(), 0);
    EXPECT_LE(b->x() + b->width(), box.width());
    // One button and its gap, 75 + 2.
    left += 77;
  }
}

// The limit of five counts accepted codes: in the fourth case 0 and 9 fall out, 1 to 5 fill the
// row and 6 is left over. A list with no valid code falls back to Ok, so a box cannot come up
// without a button.
INSTANTIATE_TEST_SUITE_P(
    Table, DlgBoxRow,
    ::testing::Values(RowCase{"yes_no_cancel", {6, 7, 2}, {6, 7, 2}},
                      RowCase{"invalid_skipped", {0, 4, 9, 5}, {4, 5}},
                      RowCase{"six_gives_five", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}},
                      RowCase{"skipped_do_not_count", {0, 9, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}},
                      RowCase{"empty_gives_ok", {}, {1}},
                      RowCase{"all_invalid_gives_ok", {0, 9, 200}, {1}}),
    [](const auto& info) { return std::string(info.param.what); });

// The widgets' numbers do not follow the codes: 6 is Btn2, 7 is Btn3 and 2 is Btn8.
TEST_F(DlgBoxTest, CaptionsOfTheRow) {
  TvqDlgBox& box = Show("Kérdés", {6, 7, 2}, mrNo);
  EXPECT_EQ(box.Btn2->text(), QString::fromUtf8("&Igen"));
  EXPECT_EQ(box.Btn3->text(), QString::fromUtf8("&Nem"));
  EXPECT_EQ(box.Btn8->text(), QString::fromUtf8("&Mégsem"));
  EXPECT_LT(box.Btn2->x(), box.Btn3->x());
  EXPECT_LT(box.Btn3->x(), box.Btn8->x());
}

TEST_F(DlgBoxTest, DefaultButtonHasTheFocusAndAnswersEnter) {
  int answer = -1;
  // DlgBox does not return before the box is answered, so the key has to be pressed from inside
  // the call, through the hook. No stands second in the row, which shows that the focus comes from
  // the default and not from the position.
  TvqDlgBox::SetShowHook([&](TvqDlgBox& box) {
    ASSERT_EQ(box.focusWidget(), box.Btn3);
    QTest::keyClick(box.focusWidget(), Qt::Key_Return);
  });
  answer = DlgBox(dkQuestion, daLeft, "Folytatja?", {6, 7, 2}, mrNo);
  EXPECT_EQ(answer, mrNo);
}

// The codes 8, 6, 7 are out of numeric order on purpose: Tab must go Btn4, Btn2, Btn3, as the row
// is laid out, and not by code or widget number.
TEST_F(DlgBoxTest, TabOrderFollowsTheRow) {
  TvqDlgBox& box = Show("Kérdés", {8, 6, 7}, 8);
  ASSERT_EQ(box.focusWidget(), box.Btn4);
  QTest::keyClick(box.Btn4, Qt::Key_Tab);
  EXPECT_EQ(box.focusWidget(), box.Btn2);
  QTest::keyClick(box.Btn2, Qt::Key_Tab);
  EXPECT_EQ(box.focusWidget(), box.Btn3);
}

TEST_F(DlgBoxTest, DetailsFoldOutAndBack) {
  TvqDlgBox& box = Show("Hiba", {1}, 1, "részletek", false);
  const int folded = box.height();
  EXPECT_TRUE(box.btnDetails->isVisible());
  EXPECT_FALSE(box.Memo->isVisible());
  EXPECT_EQ(box.btnDetails->x(), box.width() - 75 - 8);
  // The memo already has its place below the folded edge while it is hidden. A gap of 5, its 60
  // and 10 below it make the 75 pixels by which the box grows.
  EXPECT_EQ(box.Memo->geometry(), QRect(8, folded + 5, box.width() - 16, 60));
  QTest::mouseClick(box.btnDetails, Qt::LeftButton);
  EXPECT_EQ(box.height(), folded + 75);
  EXPECT_TRUE(box.Memo->isVisible());
  EXPECT_EQ(box.Memo->toPlainText(), QString::fromUtf8("részletek"));
  EXPECT_EQ(box.btnDetails->text(), QString::fromUtf8("<< &Részletek"));
  QTest::mouseClick(box.btnDetails, Qt::LeftButton);
  EXPECT_EQ(box.height(), folded);
  EXPECT_FALSE(box.Memo->isVisible());
  EXPECT_EQ(box.btnDetails->text(), QString::fromUtf8(">> &Részletek"));
}

TEST_F(DlgBoxTest, OpensUnfoldedWhenAsked) {
  TvqDlgBox& box = Show("Hiba", {1}, 1, "részletek", true);
  EXPECT_TRUE(box.Memo->isVisible());
  EXPECT_EQ(box.btnDetails->text(), QString::fromUtf8("<< &Részletek"));
  // This box was never folded, so its folded height is worked out from the button, which sits 30
  // above that edge; the details add their 75.
  EXPECT_EQ(box.height(), box.Btn1->y() + 30 + 75);
}

// The tightest case: a full row of 383 pixels, with the details button and its margin taking 83
// more at the right, under a text that needs almost no width.
TEST_F(DlgBoxTest, ButtonsAndDetailsDoNotOverlap) {
  TvqDlgBox& box = Show("x", {6, 7, 2, 8, 4}, 6, "részletek");
  QPushButton* last = box.Button(box.ShownButtons().back());
  EXPECT_LE(last->x() + last->width(), box.btnDetails->x());
  EXPECT_GE(box.Button(box.ShownButtons().front())->x(), 0);
}

// Buttons shown (and details), and what Escape does.
struct EscapeCase {
  const char* what;
  std::vector<std::uint8_t> codes;
  bool details;
  int result;  // -1: the box stays open
  bool unfolds;
};

class DlgBoxEscape : public DlgBoxTest, public ::testing::WithParamInterface<EscapeCase> {};

// The order of preference is fixed and independent of the row: {1, 6} answers 6 and {6, 8} answers
// 8. No does not count as a cancel button, so a box with No alone stays open, and Escape folds out
// the details if it has some.
TEST_P(DlgBoxEscape, PressesTheFirstShownCancelButton) {
  const EscapeCase& c = GetParam();
  bool unfolded = false;
  bool stillOpen = false;
  TvqDlgBox::SetShowHook([&](TvqDlgBox& box) {
    QTest::keyClick(&box, Qt::Key_Escape);
    // Read before done(), which hides the box and the memo with it. If Escape has closed the box
    // this is false as well, so true means unfolded and still open.
    unfolded = box.Memo->isVisible();
    stillOpen = box.isVisible();
    // 99 is no button's code; it ends the modal call and tells the test that Escape gave no
    // answer.
    if (stillOpen) box.done(99);
  });
  int answer = DlgBoxEx(dkInfo, daLeft, "Kérdés", c.details ? "d" : "", c.codes, 0, false);
  EXPECT_EQ(answer, c.result < 0 ? 99 : c.result);
  EXPECT_EQ(stillOpen, c.result < 0);
  EXPECT_EQ(unfolded, c.unfolds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DlgBoxEscape,
    ::testing::Values(EscapeCase{"cancel_first", {6, 7, 2}, false, mrCancel, false},
                      EscapeCase{"abort_before_retry", {4, 3}, false, mrAbort, false},
                      EscapeCase{"ignore_before_retry", {4, 5}, false, mrIgnore, false},
                      EscapeCase{"all_before_yes", {6, 8}, false, mrAll, false},
                      EscapeCase{"yes_before_ok", {1, 6}, false, mrYes, false},
                      EscapeCase{"ok_alone", {1}, true, mrOk, false},
                      EscapeCase{"no_alone_stays", {7}, false, -1, false},
                      EscapeCase{"no_with_details_unfolds", {7}, true, -1, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(DlgBoxTest, ErrorShortcutsShowTheStopSignAndOk) {
  // Runs for both calls below, so ErrorMsg and ErrorMsgEx must pass the same checks. The click
  // ends each call and gives its result.
  TvqDlgBox::SetShowHook([](TvqDlgBox& box) {
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("Figyelem!"));
    EXPECT_TRUE(box.icoErr->isVisible());
    EXPECT_TRUE(box.dlgText->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(box.ShownButtons(), std::vector<std::uint8_t>{mrOk});
    EXPECT_EQ(box.Btn1->text(), QString::fromUtf8("&Ok"));
    QTest::mouseClick(box.Btn1, Qt::LeftButton);
  });
  EXPECT_EQ(ErrorMsg("A megadott helyen nem található telepített rendszer!\r\n"
                     "Kérem ellenőrizze a beállításokat!"),
            mrOk);
  EXPECT_EQ(ErrorMsgEx("Hiba az adatbázis megnyitása közben !;(/db)", "no such file", false), mrOk);
  // The record of the call outlasts the box, which has been answered by now.
  EXPECT_EQ(TvqDlgBox::LastCall().details, "no such file");
}

TEST_F(DlgBoxTest, DialingKindPlaysTheAnimation) {
  TvqDlgBox& box = Show("Kapcsolódás", {2}, 2, "", false, dkDialing);
  EXPECT_EQ(box.windowTitle(), QString::fromUtf8("Tárcsázás..."));
  EXPECT_TRUE(box.AniDial->isVisible());
  EXPECT_FALSE(box.icoErr->isVisible());
  // A copy of the frame, so the comparison below is by pixels. QTRY_VERIFY keeps running events
  // while it waits, which lets the animation move on.
  QImage first = box.AniDial->pixmap().toImage();
  EXPECT_FALSE(first.isNull());
  QTRY_VERIFY(box.AniDial->pixmap().toImage() != first);
}

TEST_F(DlgBoxTest, NextAnswerClosesTheBoxWithoutAUser) {
  // The count is static and runs on across tests, so only its growth can be checked.
  int before = TvqDlgBox::CallCount();
  TvqDlgBox::SetNextAnswer(mrRetry);
  EXPECT_EQ(DlgBox(dkWarning, daRight, "Újra?", {4, 3}, 4), mrRetry);
  EXPECT_EQ(TvqDlgBox::CallCount(), before + 1);
  DlgBoxCall call = TvqDlgBox::LastCall();
  EXPECT_EQ(call.kind, dkWarning);
  EXPECT_EQ(call.text, "Újra?");
  EXPECT_EQ(call.buttons, (std::vector<std::uint8_t>{4, 3}));
  EXPECT_EQ(call.defaultButton, 4);
}

}  // namespace
}  // namespace plq
