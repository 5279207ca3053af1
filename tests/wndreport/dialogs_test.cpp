// The progress window's texts and range, the settings dialog's rules and the element list's
// copy to the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "docx_reader.h"
#include "support/temp_dir.h"
#include "test_forms.h"
#include "widgets/vq_dlg_box.h"
#include "wndreport/wnd_font_dlg.h"
#include "wndreport/wnd_list.h"
#include "wndreport/wnd_prms.h"
#include "wndreport/wnd_prog.h"
#include "wndreport/wnd_report.h"

namespace plq {
namespace {

// One row of the progress test: the range's maximum, the position set in it and the label text
// expected. The text carries a decimal comma and drops a zero fraction, so 1 of 8 reads "12,5 %"
// but 8 of 8 reads "100 %".
struct PercentCase {
  int max, position;
  const char* text;
};

class ProgressText : public testing::TestWithParam<PercentCase> {};

// The maximum goes in before the position, so the percent is worked out in the case's own range
// and not in the 100 that a new window starts with.
TEST_P(ProgressText, ShowsThePercentWithTheDecimalComma) {
  TwndPrbForm progress;
  progress.SetMax(GetParam().max);
  progress.SetPosition(GetParam().position);
  EXPECT_EQ(progress.lbProgress->text().toStdString(), GetParam().text);
}

// One decimal is kept and rounded: 1 of 3 is 33.33 and reads "33,3 %", 2 of 3 is 66.67 and reads
// "66,7 %". Positions outside the range are held at its ends, 20 of 8 at "100 %" and -3 at "0 %".
// A maximum of 0 must give "0 %" and not divide by zero.
INSTANTIATE_TEST_SUITE_P(Positions, ProgressText,
                         testing::Values(PercentCase{8, 0, "0 %"}, PercentCase{8, 1, "12,5 %"},
                                         PercentCase{3, 1, "33,3 %"}, PercentCase{3, 2, "66,7 %"},
                                         PercentCase{8, 8, "100 %"}, PercentCase{8, 20, "100 %"},
                                         PercentCase{0, 0, "0 %"}, PercentCase{8, -3, "0 %"}));

TEST(ProgressWindow, IsABorderlessWindowOnTopThatCountsItsSteps) {
  TwndPrbForm progress;
  // Nothing here calls show(): constructing the window is expected to put it on the screen.
  EXPECT_TRUE(progress.isVisible());
  EXPECT_EQ(progress.size(), QSize(272, 81));
  EXPECT_TRUE(progress.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(progress.lbFunc->text(), "-");
  EXPECT_EQ(progress.Max(), 100);
  progress.SetMax(8);
  // Ten steps are more than a range of 8 holds, so stepping past the end is tried too.
  for (int i = 0; i < 10; ++i) progress.StepIt();
  EXPECT_EQ(progress.Position(), 8);  // limited to the maximum
  progress.SetFunc("Page Heading...");
  EXPECT_EQ(progress.lbFunc->text(), "Page Heading...");
}

// Gives its tests a fresh form with a report component on it. A test sets fields of the report,
// builds a TWndPrmForm on it, works the dialog's widgets directly and compares the report
// afterwards. The dialog loads the report's values while it is constructed, so fields must be set
// before that.
class SettingsDialog : public testing::Test {
 protected:
  void SetUp() override {
    form_ = test::OpenTestForm({});
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null form_ or
    // report_.
    ASSERT_TRUE(form_);
    report_ = new TWndReport(form_.get());
  }
  std::unique_ptr<test::TestForm> form_;
  // Built with form_ as its owner argument and not deleted by the fixture.
  TWndReport* report_ = nullptr;
};

// AutoSave stays off, so the dialog hides the stored folder and naming: an empty edit and index
// -1. Ok then writes back what the dialog shows and not what was stored: the folder is emptied and
// the naming falls from WindowTitle to WindowName.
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
  // The folder fields follow this box. It is unchecked again before Ok, because with automatic
  // saving on and no folder the dialog would refuse to close.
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
  // With AutoSave on from the start, the dialog loads the folder and the naming instead of leaving
  // them blank.
  report_->AutoSave = true;
  report_->WorkDir = "/tmp/wnd";
  TWndPrmForm dialog(*report_);
  EXPECT_EQ(dialog.edWorkDir->text(), "/tmp/wnd");
  EXPECT_EQ(dialog.cbFileName->currentIndex(), 0);
  EXPECT_EQ(dialog.edKeywords->text(), "qDox");
  EXPECT_EQ(dialog.edComments->text(), "Window Report v2.0");
  // Combo boxes are read by index: row 0 here becomes ScreenCapture, and row 2 of cbFileName
  // becomes WindowHelpCode. Reordering the rows would change what a choice means.
  dialog.cbRepType->setCurrentIndex(0);
  dialog.edWorkDir->setText("/tmp/masik");
  dialog.cbFileName->setCurrentIndex(2);
  dialog.cbItems[riMenus]->setChecked(false);
  dialog.edTitle->setText("Cím");
  dialog.edManager->setText("Felelős");
  QFont big("Arial");
  big.setPointSize(20);
  // The sample labels hold the chosen fonts until Ok. A font put straight on a label therefore
  // reaches the report just as one from the font dialog does.
  dialog.lbFonts[NotesTextFont]->setFont(big);
  dialog.btnOk->click();
  EXPECT_EQ(report_->ReportType, ScreenCapture);
  EXPECT_EQ(report_->WorkDir, "/tmp/masik");
  EXPECT_EQ(report_->FileNameType, WindowHelpCode);
  // Only one box was unchecked, so the other items must come back set.
  EXPECT_EQ(report_->IncludeItems, AllRepItems().reset(riMenus));
  EXPECT_EQ(report_->DocInfo.title, "Cím");
  EXPECT_EQ(report_->DocInfo.manager, "Felelős");
  EXPECT_EQ(report_->Fonts[NotesTextFont].font.pointSize(), 20);
  EXPECT_EQ(report_->Fonts[NotesTitleFont].color, QColor(0, 0, 128));  // colours are kept
}

TEST_F(SettingsDialog, CancellingAfterChangesChangesNothing) {
  // A copy and not a reference, which would compare the report's list with itself at the end.
  const TFontList fonts = report_->Fonts;
  TWndPrmForm dialog(*report_);
  QFont big("Arial");
  big.setPointSize(20);
  // Fonts, items and a text field are all changed, because each takes its own way back to the
  // report and Cancel has to stop them all.
  for (QLabel* label : dialog.lbFonts) label->setFont(big);
  for (QCheckBox* box : dialog.cbItems) box->setChecked(false);
  dialog.edAuthor->setText("Valaki más");
  dialog.btnCancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(report_->Fonts == fonts);
  EXPECT_EQ(report_->IncludeItems, AllRepItems());
  EXPECT_EQ(report_->DocInfo.author, TWndReport::DefaultAuthor);
}

// "A riport tartalma:" lists its nine boxes top to bottom in one column, each readable whole,
// and the group stays within its page.
TEST_F(SettingsDialog, TheNineItemBoxesStandInOneColumn) {
  TWndPrmForm dialog(*report_);
  // Positions and sizes are read below, so the dialog has to be shown and laid out first.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QStringList captions{"Ablakkép",    "Register lapok", "Menütérkép",
                             "PopUp menűk", "Eszközsor",      "Gyorsbillentyűk",
                             "Nyomókombok", "Megjegyzések",   "Lásd még"};
  // geometry() is given in the parent's coordinates and rect() in the widget's own, so a box can
  // be held against its group, and the group against its page, without mapping. That works only
  // while the boxes are direct children of the group and the group of the page.
  QWidget* group = dialog.cbItems[0]->parentWidget();
  QWidget* page = group->parentWidget();
  for (int i = 0; i < 9; ++i) {
    QCheckBox* box = dialog.cbItems[i];
    EXPECT_EQ(box->text(), captions[i]);
    EXPECT_EQ(box->x(), dialog.cbItems[0]->x()) << i;
    if (i > 0) {
      // QRect::bottom() is y + height - 1: a box at y 10 with height 20 ends at 29, so the next
      // one may start at 29 or lower.
      EXPECT_GE(box->y(), dialog.cbItems[i - 1]->geometry().bottom()) << i;
    }
    // A box narrower than its size hint would cut its caption off.
    EXPECT_GE(box->width(), box->sizeHint().width()) << i;
    EXPECT_TRUE(group->rect().contains(box->geometry())) << i;
  }
  EXPECT_TRUE(page->rect().contains(group->geometry()));
}

TEST_F(SettingsDialog, SampleLabelsShowTheirFonts) {
  // Called before the dialog is built, since the labels take their fonts and colours from the
  // report at that moment.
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

TEST_F(SettingsDialog, AutoSaveWithoutAFolderIsRefused) {
  TWndPrmForm dialog(*report_);
  dialog.cbAutoSave->setChecked(true);
  // Blanks alone count as no folder, the same as an empty field.
  for (const char* folder : {"", "   "}) {
    dialog.edWorkDir->setText(folder);
    // The answer is laid down before the click, because the click itself brings up the message box
    // and has to come back without a user.
    TvqDlgBox::SetNextAnswer(mrOk);
    const int boxes = TvqDlgBox::CallCount();
    dialog.btnOk->click();
    // Fatal on a mismatch: LastCall() would otherwise describe some earlier box, or none.
    ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 1);
    EXPECT_EQ(TvqDlgBox::LastCall().text, kNoWorkDir);
    // An unfinished QDialog has the result 0, which equals Rejected, so the check is that it isn't
    // Accepted.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(report_->AutoSave);
  }
  // The same dialog goes on after the refusals; filling in the folder is enough for Ok to work.
  dialog.edWorkDir->setText("/tmp/wnd");
  dialog.btnOk->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(report_->AutoSave);
  // A component set up by a program without a folder says so too.
  report_->WorkDir.clear();
  // AutoSave is on since the dialog was accepted, so clearing WorkDir alone leaves a report that
  // must save with nowhere to save to. MakeReport throws with the text the dialog's box used, and
  // getting past the call counts as a failure.
  try {
    report_->MakeReport(form_.get());
    ADD_FAILURE() << "a report without a folder was made";
  } catch (const EWndReport& e) {
    EXPECT_STREQ(e.what(), kNoWorkDir);
  }
}

// The settings dialog's modal font dialog and folder browser, answered through the seam as a
// user would answer them.
class ModalDialogs : public SettingsDialog {
 protected:
  // The hook is static and outlives the test, while the hooks set here capture local variables by
  // reference. It is cleared so that a later dialog doesn't call into a finished test.
  void TearDown() override { TWndPrmForm::SetDialogHook({}); }

  // Double-clicks the sample label of `role` and lets `answer` fill and close the font dialog.
  void ChangeFont(TWndPrmForm& settings, FontRole role,
                  const std::function<void(TWndFontDlg&)>& answer) {
    // Turns true only when the hook is called with a TWndFontDlg, so a double click that opens
    // nothing, or some other dialog, fails the test.
    bool seen = false;
    TWndPrmForm::SetDialogHook([&](QDialog& d) {
      auto* font = qobject_cast<TWndFontDlg*>(&d);
      seen = font != nullptr;
      if (font) answer(*font);
      // Closes a dialog that `answer` left open, for example after a failed ASSERT inside it;
      // otherwise the modal dialog would keep the test waiting.
      if (d.isVisible()) d.reject();
    });
    settings.show();
    QTest::mouseDClick(settings.lbFonts[role], Qt::LeftButton);
    EXPECT_TRUE(seen);
  }
};

// The dialog may be unable to show the font it was given, so Ok may take over only what the user
// changed and not whatever its lists happen to display.
TEST_F(ModalDialogs, AnUntouchedOkKeepsTheFontExactly) {
  report_->Fonts.SetUpdaterFormValues();
  const TRepFont before = report_->Fonts[DescriptionFont];
  ASSERT_EQ(before.font.family(), "Arial");
  TWndPrmForm settings(*report_);
  ChangeFont(settings, DescriptionFont, [](TWndFontDlg& d) {
    EXPECT_EQ(d.cbColor->currentText(), "Fekete");
    d.btnOk->click();
  });
  settings.btnOk->click();
  const TRepFont after = report_->Fonts[DescriptionFont];
  // Arial need not be installed: the dialog shows another family, yet Arial stays.
  EXPECT_EQ(after.font.family(), "Arial");
  EXPECT_EQ(after.font.pixelSize(), 13);
  EXPECT_TRUE(after.font.italic());
  EXPECT_FALSE(after.font.bold());
  EXPECT_EQ(after.color, before.color);
}

// Follows one change along its whole way: from the font dialog to the sample label, with the
// settings dialog's Ok to the report's Fonts, and with MakeReport into the written document, which
// is read back.
TEST_F(ModalDialogs, AChangedColourAndWeightReachTheDocument) {
  report_->Fonts.SetUpdaterFormValues();
  TWndPrmForm settings(*report_);
  ChangeFont(settings, DescriptionFont, [](TWndFontDlg& d) {
    // The styles in Hungarian, whatever the family calls its faces; the font's own selected.
    QStringList styles;
    for (int i = 0; i < d.lbStyles->count(); ++i) styles << d.lbStyles->item(i)->text();
    EXPECT_EQ(styles, (QStringList{"Normál", "Dőlt", "Félkövér", "Félkövér dőlt"}));
    EXPECT_EQ(d.lbStyles->currentItem()->text(), "Dőlt");
    // The row "Félkövér dőlt", clicked as a user clicks it, and the colour red.
    QListWidgetItem* row = d.lbStyles->item(3);
    QTest::mouseClick(d.lbStyles->viewport(), Qt::LeftButton, {},
                      d.lbStyles->visualItemRect(row).center());
    // These ASSERTs leave just this lambda. The hook in ChangeFont then rejects the dialog, so a
    // failure here ends the test and doesn't hang it.
    ASSERT_TRUE(d.ShownFont().bold());
    ASSERT_TRUE(d.ShownFont().italic());
    d.cbColor->setCurrentIndex(d.cbColor->findText("Piros"));
    // The sample shows both.
    EXPECT_TRUE(d.lbSample->font().bold());
    EXPECT_TRUE(d.lbSample->font().italic());
    EXPECT_EQ(d.lbSample->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    d.btnOk->click();
  });
  // Looked at before the settings dialog is confirmed: the label already carries the new colour,
  // and Ok passes it on to the report.
  EXPECT_EQ(settings.lbFonts[DescriptionFont]->palette().color(QPalette::WindowText),
            QColor(255, 0, 0));
  settings.btnOk->click();
  EXPECT_EQ(report_->Fonts[DescriptionFont].color, QColor(255, 0, 0));
  test::TempDir out;
  // Set after the settings dialog was confirmed, because confirming with automatic saving off
  // empties WorkDir.
  report_->AutoSave = true;
  report_->WorkDir = QString::fromStdString(out / "docs");
  // With no item chosen the document still has its description paragraph, the one place looked at
  // below.
  report_->IncludeItems = TRepItems();
  QString shown;
  // Stands in for opening the file: it notes the path for ReadDocx and returns true, which tells
  // the report that the document was shown.
  report_->ShowDocument = [&](const QString& file) {
    shown = file;
    return true;
  };
  report_->MakeReport(form_.get());
  const QJsonObject run = test::FirstRun(test::Paragraph(test::ReadDocx(shown), "Leírás:"));
  EXPECT_EQ(run["color"].toString(), "FF0000");
  EXPECT_TRUE(run["bold"].toBool());
  EXPECT_TRUE(run["italic"].toBool());
  EXPECT_EQ(run["font"].toString(), "Arial");
  EXPECT_EQ(run["size"].toDouble(), 10);
}

TEST_F(ModalDialogs, CancellingTheFontDialogKeepsTheSample) {
  TWndPrmForm settings(*report_);
  // A QFont holds no colour, so comparing fonts can't show a colour that slipped through. That is
  // checked through the report after Ok.
  const QFont before = settings.lbFonts[NotesTitleFont]->font();
  ChangeFont(settings, NotesTitleFont, [](TWndFontDlg& d) {
    d.cbColor->setCurrentIndex(d.cbColor->findText("Zöld"));
    d.btnCancel->click();
  });
  EXPECT_EQ(settings.lbFonts[NotesTitleFont]->font(), before);
  // The outer dialog is confirmed on purpose: a colour left behind by the cancelled font dialog
  // would now reach the report.
  settings.btnOk->click();
  EXPECT_EQ(report_->Fonts[NotesTitleFont].color, QColor(0, 0, 128));
}

// The colour box shows "Egyéni" for a colour it has no name for, and Ok must return exactly that
// colour, not a neighbour from the table.
TEST_F(ModalDialogs, AColourOutsideTheTableIsOfferedAsItIs) {
  report_->Fonts[LinksTextFont].color = QColor(0x12, 0x34, 0x56);
  TWndPrmForm settings(*report_);
  ChangeFont(settings, LinksTextFont, [](TWndFontDlg& d) {
    EXPECT_EQ(d.cbColor->currentText(), "Egyéni");
    d.btnOk->click();
  });
  settings.btnOk->click();
  EXPECT_EQ(report_->Fonts[LinksTextFont].color, QColor(0x12, 0x34, 0x56));
}

struct FolderCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool existing;  // the field names a folder that exists
  bool choose;    // the user picks "valasztott" inside the start folder, else cancels
};

// WithParamInterface and not TestWithParam, because ModalDialogs already derives from
// testing::Test and a second Test base would make the class ambiguous.
class FolderBrowser : public ModalDialogs, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderBrowser, StartsAtTheNamedFolderAndTakesTheChoice) {
  test::TempDir dir;
  const QString named = QString::fromStdString(dir / "munka");
  const QString chosen = QString::fromStdString(dir / "munka/valasztott");
  // Makes "munka" along with "valasztott". "nincs" is never made, so a field ending in it names a
  // missing folder.
  QDir().mkpath(chosen);
  const QString field = GetParam().existing ? named : named + "/nincs";
  // Without automatic saving the dialog would leave the folder field blank and the browser would
  // have no start folder.
  report_->AutoSave = true;
  report_->WorkDir = field;
  TWndPrmForm settings(*report_);
  bool seen = false;
  TWndPrmForm::SetDialogHook([&](QDialog& d) {
    auto* browser = qobject_cast<QFileDialog*>(&d);
    seen = browser != nullptr;
    if (!browser) return d.reject();
    EXPECT_EQ(browser->windowTitle(), "Munkakönyvtár kiválasztása");
    EXPECT_EQ(browser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(browser->testOption(QFileDialog::ShowDirsOnly));
    // A missing folder sends the browser to the root, not to the nearest parent that exists.
    EXPECT_EQ(browser->directory().absolutePath(), GetParam().existing ? named : "/");
    if (GetParam().choose) {
      // In the missing-folder cases the browser stands at "/", so it is moved to the parent of the
      // choice first.
      browser->setDirectory(named);
      browser->selectFile(chosen);
      // QFileDialog's own accept() is protected; called through QDialog it is public and, being
      // virtual, still runs the file dialog's version.
      static_cast<QDialog*>(browser)->accept();  // the "Choose" button
    }
    if (browser->isVisible()) browser->reject();
  });
  settings.btSelectDir->click();
  EXPECT_TRUE(seen);
  // Cancelling leaves the typed text alone, even when it names a folder that doesn't exist.
  EXPECT_EQ(settings.edWorkDir->text(), GetParam().choose ? chosen : field);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderBrowser,
                         testing::Values(FolderCase{"ExistingFolderChosen", true, true},
                                         FolderCase{"MissingFolderCancelled", false, false},
                                         FolderCase{"MissingFolderChosen", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElementList, CopiesTheChosenControlsPictureAndNothingWithoutAChoice) {
  auto form = test::OpenTestForm({.pushButtons = true});
  ASSERT_TRUE(form);
  // Emptied first, so that a null picture after the first Ok shows that nothing was copied, and a
  // picture after the second can only come from there.
  QApplication::clipboard()->clear();
  {
    TwndLstForm list;
    list.AddControl(form->btnOk);
    list.AddControl(form.get());
    // A row is the control's name, " => " and its class. Nothing stands before the arrow for this
    // button.
    EXPECT_EQ(list.ControlList->item(0)->text(), " => TButton");
    EXPECT_EQ(list.ControlList->item(1)->text(), "Adatok => TForm");
    // No row is current yet, so Ok has no control to take a picture of.
    list.btnOk->click();
    EXPECT_TRUE(QApplication::clipboard()->pixmap().isNull());
  }
  TwndLstForm list;
  list.AddControl(form->btnOk);
  list.ControlList->setCurrentRow(0);
  list.btnOk->click();
  // A pixmap's size counts device pixels and a widget's size logical ones; the two agree at a
  // scale factor of 1.
  EXPECT_EQ(QApplication::clipboard()->pixmap().size(), form->btnOk->size());
}

}  // namespace
}  // namespace plq
