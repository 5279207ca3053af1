// The four shortcuts on the real wizard window, pressed as a user presses them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "docx_reader.h"
#include "gui/folder_combo.h"
#include "gui/main_form.h"
#include "gui/vz_screen.h"
#include "support/environment_scope.h"
#include "support/temp_dir.h"
#include "widgets/vq_dlg_box.h"
#include "wizard_fixture.h"
#include "wndreport/wnd_list.h"
#include "wndreport/wnd_prms.h"
#include "wndreport/wnd_report.h"

namespace plq {
namespace {

// Counts the key presses that reach a widget's own handlers (a modifier key alone is none).
class KeySpy : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      // QTest::keyClick with a modifier sends the modifier as a key press of its own, so Shift+F9
      // would count as two without this check.
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt) ++presses;
    }
    // False lets the event go on to the widget, so watching changes nothing.
    return false;
  }
};

// Opens the real wizard, whose own report component is used, and replaces only the step that shows
// a finished document: the paths land in shown_. Keys go to real widgets, so the shortcuts run the
// way they do in the program.
class HotKeys : public testing::Test {
 protected:
  void SetUp() override {
    // The reports' own folders lie in this test's folder, never in the user's.
    env_.Set("XDG_CACHE_HOME", home_ / "cache");
    env_.Set("TMPDIR", home_ / "tmp");
    // The folder named by TMPDIR has to exist; a later test also looks into it to see that it
    // stayed empty.
    QDir().mkpath(QString::fromStdString(home_ / "tmp"));
    form_ = machine_.OpenWizard();
    ASSERT_TRUE(form_);
    form_->activateWindow();
    // QApplication::focusWidget() answers only for the active window, and the element list starts
    // from the widget it returns.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    report_ = form_->WndReport;
    // Returning true tells the report that the document was shown. With false it puts up a message
    // box, which would need an answer.
    report_->ShowDocument = [this](const QString& file) {
      shown_.push_back(file);
      return true;
    };
  }

  // Runs `inside` once the modal window that the key opens is up, then presses the key.
  template <typename Dialog>
  void WithDialog(QWidget* target, int key, const std::function<void(Dialog&)>& inside) {
    bool seen = false;
    // Queued before the key press, because the press doesn't return while the modal dialog it
    // opened is running. The zero timer fires inside that dialog's event loop, when
    // activeModalWidget() is already the dialog.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
      seen = dialog != nullptr;
      if (dialog) inside(*dialog);
      // Closes whatever `inside` left open, also a dialog of the wrong type, so that keyClick can
      // return.
      if (auto* still = QApplication::activeModalWidget()) still->close();
    });
    QTest::keyClick(target, Qt::Key(key), Qt::ShiftModifier);
    EXPECT_TRUE(seen);
  }

  // The hook is static and may capture a test's local variables, so it must not survive the test.
  void TearDown() override { TvqDlgBox::SetShowHook({}); }

  // Members are destroyed in reverse order, and this order counts on it: the window goes first,
  // then the machine and the environment, and last the folder that the environment pointed into.
  test::TempDir home_;
  test::EnvironmentScope env_;  // put back once the wizard is gone
  test::WizardMachine machine_;
  std::unique_ptr<TmainForm> form_;
  TWndReport* report_ = nullptr;
  std::vector<QString> shown_;
};

TEST_F(HotKeys, TheWizardCarriesOneActiveReportWithEveryItem) {
  EXPECT_EQ(TWndReport::ActiveReport(), report_);
  EXPECT_TRUE(report_->Active());
  EXPECT_EQ(report_->IncludeItems, AllRepItems());
  EXPECT_EQ(report_->DocInfo.keywords, "qDox");
  EXPECT_EQ(report_->DocInfo.comments, "Window Report v2.0");
  EXPECT_EQ(report_->Fonts[MenuNameFont].font.pixelSize(), 13);
  EXPECT_EQ(report_->Fonts[DefaultFont].font.family(), "MS Sans Serif");
  EXPECT_TRUE(report_->WorkDir.endsWith("/WndDoc"));
  EXPECT_EQ(TShortList::PrmsShortCut(), 8312);
  EXPECT_EQ(TShortList::WndShortCut(), 8315);
  try {
    // A constructor that throws leaves nothing to delete, since new frees the memory itself.
    new TWndReport(form_.get());
    ADD_FAILURE() << "a second component was accepted";
  } catch (const EWndReport& e) {
    EXPECT_STREQ(e.what(), "mainForm: Only one instance of TWndReport allowed");
  }
  // The owner must be a window of its own: a plain object and a child widget are both refused.
  QObject notAForm;
  EXPECT_THROW(TWndReport{&notAForm}, EWndReport);
  QWidget child(form_.get());
  EXPECT_THROW(TWndReport{&child}, EWndReport);
  // The refused attempts must not have taken the place of the wizard's report.
  EXPECT_EQ(TWndReport::ActiveReport(), report_);
}

TEST_F(HotKeys, ShiftF10OnAMinimisedWindowDoesNothing) {
  form_->showMinimized();
  ASSERT_TRUE(form_->isMinimized());
  QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(report_->LastDocument().isEmpty());
  // The busy mark must not stay set after a key that did nothing, or later shortcuts would be
  // swallowed.
  EXPECT_FALSE(TWndReport::ReportBusy());
}

TEST_F(HotKeys, AShortCutWhileBusyIsSwallowedAndDoesNothing) {
  KeySpy spy;
  WithDialog<TWndPrmForm>(form_.get(), Qt::Key_F9, [&](TWndPrmForm& dialog) {
    // The open settings dialog itself is what makes the component busy.
    EXPECT_TRUE(TWndReport::ReportBusy());
    dialog.edTitle->setFocus();
    dialog.edTitle->installEventFilter(&spy);
    // A report and a second settings dialog: neither starts, and the edit never sees them.
    QTest::keyClick(dialog.edTitle, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(dialog.edTitle, Qt::Key_F9, Qt::ShiftModifier);
    // Still the first dialog, so no second one was opened on top of it.
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    EXPECT_EQ(spy.presses, 0);
    // Other keys still reach it.
    QTest::keyClick(dialog.edTitle, Qt::Key_X);
    // Shows that the spy does count, so the 0 before it means swallowed keys and not a deaf
    // filter.
    EXPECT_EQ(spy.presses, 1);
    EXPECT_EQ(dialog.edTitle->text(), "x");
  });
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(TWndReport::ReportBusy());
  EXPECT_EQ(report_->DocInfo.title, "");  // closed without Ok
}

TEST_F(HotKeys, ShiftF12ListsTheFocusedControlUpToTheWindow) {
  // A control can take the focus only while its page is showing.
  form_->GotoPage(1);
  form_->cbNet->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), form_->cbNet);
  WithDialog<TwndLstForm>(form_->cbNet, Qt::Key_F12, [&](TwndLstForm& list) {
    EXPECT_EQ(list.windowTitle(), "Elemlista");
    QStringList rows;
    for (int i = 0; i < list.ControlList->count(); ++i) rows << list.ControlList->item(i)->text();
    // Fatal, because first() and last() must not be called on an empty list.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows.first(), "cbNet => TCheckBox");
    EXPECT_EQ(rows.last(), "mainForm => TmainForm");  // as a user reads it
    EXPECT_TRUE(rows.contains("Sheet1 => TTabSheet"));
    EXPECT_TRUE(rows.contains("PageControl => TPageControl"));
    // Rows and controls run in step: ControlAt(i) is the control that row i names.
    EXPECT_EQ(list.ControlAt(0), form_->cbNet);
    EXPECT_EQ(list.focusWidget(), list.ControlList);
  });
  EXPECT_FALSE(TWndReport::ReportBusy());
}

// Every control a user can put the focus in, on every page: the list names the window's own
// controls by their names, and none by an empty name or a toolkit class.
TEST_F(HotKeys, ShiftF12NamesTheWindowsOwnControlsWhereverTheFocusIs) {
  form_->GotoPage(1);
  // `target` is the widget that takes the focus and `first` the row the list must begin with. For
  // the folder fields the two differ: the focus is in the inner Box(), but the list begins with
  // the named field around it.
  struct Focus {
    QWidget* target;
    const char* first;
  } const cases[] = {
      {form_->edSelPath->Box(), "edSelPath => TFolderCombo"},
      {form_->edSrcPath->Box(), "edSrcPath => TFolderCombo"},
      {form_->cbNet, "cbNet => TCheckBox"},
      {form_->cbDel, "cbDel => TCheckBox"},
      {form_->mgScreen, "mgScreen => TvzScreen"},
  };
  for (const Focus& c : cases) {
    // The source folder field can take the focus only with cbNet unchecked. The later cases run in
    // that state, and the box is checked again after the loop.
    if (c.target == form_->edSrcPath->Box()) form_->cbNet->setChecked(false);
    form_->activateWindow();  // again, once the list before has closed
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    c.target->setFocus();
    // Fatal, since with the focus elsewhere the list would start from another control and the rows
    // would say nothing about this case.
    ASSERT_EQ(QApplication::focusWidget(), c.target) << c.first;
    WithDialog<TwndLstForm>(c.target, Qt::Key_F12, [&](TwndLstForm& list) {
      ASSERT_GT(list.ControlList->count(), 0);
      EXPECT_EQ(list.ControlList->item(0)->text(), c.first);
      for (int i = 0; i < list.ControlList->count(); ++i) {
        const QString row = list.ControlList->item(i)->text();
        EXPECT_FALSE(row.startsWith(" => ")) << row.toStdString();
        EXPECT_FALSE(row.contains("=> Q")) << row.toStdString();
        EXPECT_FALSE(row.contains("qt_")) << row.toStdString();
      }
      // The entry carries the control it names: "&Vágólap" copies the whole folder field.
      EXPECT_EQ(list.ControlAt(0)->objectName(), QString(c.first).section(" => ", 0, 0));
    });
  }
  form_->cbNet->setChecked(true);
  // Brings up the page with the proxy panel, where cbProxy can take the focus.
  form_->btnProxy->click();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  form_->cbProxy->setFocus();
  WithDialog<TwndLstForm>(form_->cbProxy, Qt::Key_F12, [&](TwndLstForm& list) {
    QStringList rows;
    for (int i = 0; i < list.ControlList->count(); ++i) rows << list.ControlList->item(i)->text();
    // The whole chain is compared, so an unnamed layer between two named controls would show up as
    // an extra row.
    EXPECT_EQ(rows.join(", ").toStdString(),
              "cbProxy => TCheckBox, pnlProxy => TPanel, Sheet2 => TTabSheet, "
              "PageControl => TPageControl, mainForm => TmainForm");
  });
}

TEST_F(HotKeys, KeysWithoutAnActionArePassedOn) {
  // Another key, and the element list while no control of ours has the focus.
  EXPECT_FALSE(TWndReport::HandleShortCut(ShortCutValue(Qt::Key_F8, Qt::ShiftModifier)));
  // HandleShortCut is called directly because its result is the point: false means the key wasn't
  // used and goes on to the widget. F12 without Shift is no shortcut.
  EXPECT_FALSE(TWndReport::HandleShortCut(ShortCutValue(Qt::Key_F12, Qt::NoModifier)));
  // The element list climbs from the focused control. With none it has no place to start, so even
  // its own shortcut is passed on.
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  EXPECT_FALSE(TWndReport::HandleShortCut(TShortList::WndShortCut()));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(TWndReport::ReportBusy());
}

TEST_F(HotKeys, ShiftF9CancelledChangesNothing) {
  // Copies, taken before the dialog opens, to compare with afterwards.
  const TRepItems before = report_->IncludeItems;
  const TFontList fonts = report_->Fonts;
  WithDialog<TWndPrmForm>(form_.get(), Qt::Key_F9, [](TWndPrmForm& dialog) {
    for (QCheckBox* box : dialog.cbItems) box->setChecked(false);
    dialog.cbAutoSave->setChecked(true);
    dialog.edWorkDir->setText("/tmp/x");
    dialog.edAuthor->setText("Más");
    dialog.btnCancel->click();
  });
  EXPECT_EQ(report_->IncludeItems, before);
  EXPECT_FALSE(report_->AutoSave);
  EXPECT_TRUE(report_->WorkDir.endsWith("/WndDoc"));
  EXPECT_EQ(report_->DocInfo.author, "Kalvora Frissítő");
  EXPECT_TRUE(report_->Fonts == fonts);
}

TEST_F(HotKeys, ShiftF9WithEveryBoxUncheckedGivesAnEmptySet) {
  WithDialog<TWndPrmForm>(form_.get(), Qt::Key_F9, [](TWndPrmForm& dialog) {
    for (QCheckBox* box : dialog.cbItems) {
      // The boxes start checked because the report includes every item, so the empty set at the
      // end comes from this dialog.
      EXPECT_TRUE(box->isChecked());
      box->setChecked(false);
    }
    dialog.btnOk->click();
  });
  // An empty choice is kept as it is and not read as "everything".
  EXPECT_TRUE(report_->IncludeItems.none());
  EXPECT_EQ(report_->WorkDir, "");  // AutoSave stayed off
}

TEST_F(HotKeys, ShiftF10WritesTheWindowsDocumentAndShowsIt) {
  test::TempDir out;
  report_->AutoSave = true;
  // Nothing here makes "docs", so the report has to create the folder before it can write.
  report_->WorkDir = QString::fromStdString(out / "docs");
  QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ShiftModifier);
  // Fatal, as shown_[0] is read from here on.
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].toStdString(), out / "docs/mainForm.docx");
  EXPECT_FALSE(TWndReport::ReportBusy());
  // The heading and the window's picture are the form's caption; the task bar's title is
  // the application's.
  const QJsonObject doc = test::ReadDocx(shown_[0]);
  const QStringList texts = test::Texts(doc);
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.first(), "q-dox frissítő");
  EXPECT_EQ(test::Paragraph(doc, "q-dox frissítő")["style"].toString(), "Heading 1");
  EXPECT_TRUE(texts.contains("ábra 1 q-dox frissítő"));
  EXPECT_FALSE(texts.join('\n').contains("Kalvora Frissítő"));
  // The window title does hold that text, so its absence from the document shows that the caption
  // was used instead.
  EXPECT_EQ(form_->windowTitle(), "Kalvora Frissítő");
}

TEST_F(HotKeys, TheMessageBoxsDocumentIsNamedByItsFormName) {
  test::TempDir out;
  report_->AutoSave = true;
  report_->WorkDir = QString::fromStdString(out / "docs");
  // One item is enough here: the file name and the first heading are all that is looked at.
  report_->IncludeItems = TRepItems().set(riScreenShot);
  TvqDlgBox box;
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // MakeReport is given another window than the one the component belongs to; both the name and
  // the heading must come from that window.
  report_->MakeReport(&box);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].toStdString(), out / "docs/vqDlgBox.docx");
  // value(0) gives an empty string for an empty list, so an unreadable document fails the
  // comparison and doesn't crash.
  EXPECT_EQ(test::Texts(test::ReadDocx(shown_[0])).value(0), "Figyelem!");
}

TEST_F(HotKeys, ScreenCaptureGoesToTheClipboardAndAJpegFile) {
  test::TempDir out;
  report_->ReportType = ScreenCapture;
  report_->AutoSave = true;
  report_->FileNameType = WindowTitle;
  report_->WorkDir = QString::fromStdString(out / "kepek");
  // Emptied first, so the picture found below can only come from this key press.
  QApplication::clipboard()->clear();
  QTest::keyClick(form_.get(), Qt::Key_F11, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->pixmap().size(), form_->size());
  // Named by the window's caption, not by the application's title on the task bar.
  QImage saved(QString::fromStdString(out / "kepek/q-dox frissítő.jpg"));
  // A missing or unreadable file gives a null image of size 0 x 0, so this also checks that the
  // file was written. Sizes are compared and not pixels, which JPEG doesn't keep exactly.
  EXPECT_EQ(saved.size(), form_->size());
  // A capture goes to the clipboard and the file; no document is opened for it.
  EXPECT_TRUE(shown_.empty());
}

TEST_F(HotKeys, WithNothingToShowTheDocumentTheBoxNamesTheFileUnderTheNormalCursor) {
  report_->ShowDocument = [](const QString&) { return false; };
  // Notes, at the moment a box appears, whether a busy cursor is set. Looking only after the key
  // press would miss a cursor that was put back too late.
  std::vector<bool> busyCursor;
  TvqDlgBox::SetShowHook(
      [&](TvqDlgBox&) { busyCursor.push_back(QApplication::overrideCursor() != nullptr); });
  const int boxes = TvqDlgBox::CallCount();
  // Two rounds, so that the second report meets the first one's file. The folder must still hold a
  // single document at the end.
  for (int i = 0; i < 2; ++i) {
    // Laid down anew in each round, since it answers just the next box.
    TvqDlgBox::SetNextAnswer(mrOk);
    QTest::keyClick(form_.get(), Qt::Key_F10, Qt::ShiftModifier);
  }
  ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 2);
  // Two entries show that the hook ran for both boxes, and false that the normal cursor was back
  // by then.
  EXPECT_EQ(busyCursor, (std::vector<bool>{false, false}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const DlgBoxCall call = TvqDlgBox::LastCall();
  EXPECT_EQ(call.text, "A dokumentum elkészült, de nincs program, amely megjelenítené:\r\n" +
                           report_->LastDocument().toStdString());
  // Without automatic saving every report goes to the one folder of the user's cache; the
  // temporary folder gets nothing.
  EXPECT_EQ(report_->LastDocument().toStdString(), home_ / "cache/plq/WndDoc/mainForm.docx");
  EXPECT_TRUE(QFileInfo::exists(report_->LastDocument()));
  EXPECT_EQ(QDir(QString::fromStdString(home_ / "cache/plq/WndDoc"))
                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{"mainForm.docx"});
  EXPECT_TRUE(QDir(QString::fromStdString(home_ / "tmp")).isEmpty());
}

TEST_F(HotKeys, DestroyingTheComponentRemovesTheShortCuts) {
  // report_ is left pointing at the deleted component, so it must not be used after this line.
  delete report_;
  EXPECT_EQ(TWndReport::ActiveReport(), nullptr);
  KeySpy spy;
  form_->installEventFilter(&spy);
  QTest::keyClick(form_.get(), Qt::Key_F9, Qt::ShiftModifier);
  // The key now reaches the window as an ordinary press; while the component lived, it would have
  // been taken before that.
  EXPECT_EQ(spy.presses, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace plq
