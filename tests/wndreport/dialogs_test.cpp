// The progress window's texts and range, the settings dialog's rules and the element list's
// copy to the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "test_forms.h"
#include "wndreport/wnd_list.h"
#include "wndreport/wnd_prms.h"
#include "wndreport/wnd_prog.h"
#include "wndreport/wnd_report.h"

namespace plq {
namespace {

struct PercentCase {
  int max, position;
  const char* text;
};

class ProgressText : public testing::TestWithParam<PercentCase> {};

TEST_P(ProgressText, ShowsThePercentWithTheDecimalComma) {
  TwndPrbForm progress;
  progress.SetMax(GetParam().max);
  progress.SetPosition(GetParam().position);
  EXPECT_EQ(progress.lbProgress->text().toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Positions, ProgressText,
                         testing::Values(PercentCase{8, 0, "0 %"}, PercentCase{8, 1, "12,5 %"},
                                         PercentCase{3, 1, "33,3 %"}, PercentCase{3, 2, "66,7 %"},
                                         PercentCase{8, 8, "100 %"}, PercentCase{8, 20, "100 %"},
                                         PercentCase{0, 0, "0 %"}, PercentCase{8, -3, "0 %"}));

TEST(ProgressWindow, IsABorderlessWindowOnTopThatCountsItsSteps) {
  TwndPrbForm progress;
  EXPECT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.size(), QSize(272, 81));
  EXPECT_TRUE(progress.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(progress.lbFunc->text(), "-");
  EXPECT_EQ(progress.Max(), 100);
  progress.SetMax(8);
  for (int i = 0; i < 10; ++i) progress.StepIt();
  EXPECT_EQ(progress.Position(), 8);  // limited to the maximum
  progress.SetFunc("Page Heading...");
  EXPECT_EQ(progress.lbFunc->text(), "Page Heading...");
}

class SettingsDialog : public testing::Test {
 protected:
  void SetUp() override {
    form_ = test::OpenTestForm({});
    ASSERT_TRUE(form_);
    report_ = new TWndReport(form_.get());
  }
  std::unique_ptr<test::TestForm> form_;
  TWndReport* report_ = nullptr;
};

TEST_F(SettingsDialog, WithoutAutoSaveShowsNoFolderAndConfirmingEmptiesIt) {
  report_->WorkDir = "/tmp/valahol";
  report_->FileNameType = WindowTitle;
  TWndPrmForm dialog(*report_);
  EXPECT_EQ(dialog.windowTitle(), "Report beállítások");
  EXPECT_EQ(dialog.size(), QSize(296, 432));
  EXPECT_EQ(dialog.PageControl->currentIndex(), 0);
  EXPECT_EQ(dialog.edWorkDir->text(), "");
  EXPECT_EQ(dialog.cbFileName->currentIndex(), -1);
  EXPECT_FALSE(dialog.edWorkDir->isEnabled());
  EXPECT_FALSE(dialog.btSelectDir->isEnabled());
  dialog.cbAutoSave->setChecked(true);
  EXPECT_TRUE(dialog.edWorkDir->isEnabled());
  EXPECT_TRUE(dialog.cbFileName->isEnabled());
  dialog.cbAutoSave->setChecked(false);
  dialog.btnOk->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(report_->WorkDir, "");
  EXPECT_EQ(report_->FileNameType, WindowName);
}

TEST_F(SettingsDialog, ConfirmingTakesEveryField) {
  report_->AutoSave = true;
  report_->WorkDir = "/tmp/wnd";
  TWndPrmForm dialog(*report_);
  EXPECT_EQ(dialog.edWorkDir->text(), "/tmp/wnd");
  EXPECT_EQ(dialog.cbFileName->currentIndex(), 0);
  EXPECT_EQ(dialog.edKeywords->text(), "qDox");
  EXPECT_EQ(dialog.edComments->text(), "Window Report v2.0");
  dialog.cbRepType->setCurrentIndex(0);
  dialog.edWorkDir->setText("/tmp/masik");
  dialog.cbFileName->setCurrentIndex(2);
  dialog.cbItems[riMenus]->setChecked(false);
  dialog.edTitle->setText("Cím");
  dialog.edManager->setText("Felelős");
  QFont big("Arial");
  big.setPointSize(20);
  dialog.lbFonts[NotesTextFont]->setFont(big);
  dialog.btnOk->click();
  EXPECT_EQ(report_->ReportType, ScreenCapture);
  EXPECT_EQ(report_->WorkDir, "/tmp/masik");
  EXPECT_EQ(report_->FileNameType, WindowHelpCode);
  EXPECT_EQ(report_->IncludeItems, AllRepItems().reset(riMenus));
  EXPECT_EQ(report_->DocInfo.title, "Cím");
  EXPECT_EQ(report_->DocInfo.manager, "Felelős");
  EXPECT_EQ(report_->Fonts[NotesTextFont].font.pointSize(), 20);
  EXPECT_EQ(report_->Fonts[NotesTitleFont].color, QColor(0, 0, 128));  // colours are kept
}

TEST_F(SettingsDialog, CancellingAfterChangesChangesNothing) {
  const TFontList fonts = report_->Fonts;
  TWndPrmForm dialog(*report_);
  QFont big("Arial");
  big.setPointSize(20);
  for (QLabel* label : dialog.lbFonts) label->setFont(big);
  for (QCheckBox* box : dialog.cbItems) box->setChecked(false);
  dialog.edAuthor->setText("Valaki más");
  dialog.btnCancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(report_->Fonts == fonts);
  EXPECT_EQ(report_->IncludeItems, AllRepItems());
  EXPECT_EQ(report_->DocInfo.author, TWndReport::DefaultAuthor);
}

TEST_F(SettingsDialog, SampleLabelsShowTheirFonts) {
  report_->Fonts.SetUpdaterFormValues();
  TWndPrmForm dialog(*report_);
  EXPECT_EQ(dialog.lbFonts[FormTitleFont]->text(), "FormTitle");
  EXPECT_EQ(dialog.lbFonts[FormTitleFont]->font().pixelSize(), 16);
  EXPECT_TRUE(dialog.lbFonts[FormTitleFont]->font().bold());
  EXPECT_EQ(dialog.lbFonts[FormTitleFont]->palette().color(QPalette::WindowText),
            QColor(0, 0, 128));
  EXPECT_EQ(dialog.lbFonts[DescriptionFont]->text(), "Descrtiption");
  EXPECT_TRUE(dialog.lbFonts[MenuTitleFont]->font().underline());
}

TEST(ElementList, CopiesTheChosenControlsPictureAndNothingWithoutAChoice) {
  auto form = test::OpenTestForm({.pushButtons = true});
  ASSERT_TRUE(form);
  QApplication::clipboard()->clear();
  {
    TwndLstForm list;
    list.AddControl(form->btnOk);
    list.AddControl(form.get());
    EXPECT_EQ(list.ControlList->item(0)->text(), " => QPushButton");
    EXPECT_EQ(list.ControlList->item(1)->text(), "Adatok => QWidget");
    list.btnOk->click();
    EXPECT_TRUE(QApplication::clipboard()->pixmap().isNull());
  }
  TwndLstForm list;
  list.AddControl(form->btnOk);
  list.ControlList->setCurrentRow(0);
  list.btnOk->click();
  EXPECT_EQ(QApplication::clipboard()->pixmap().size(), form->btnOk->size());
}

}  // namespace
}  // namespace plq
