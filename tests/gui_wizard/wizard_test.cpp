// The wizard driven page by page: navigation, the folder check, the start-up values and the
// hover frames.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "gui/folder_combo.h"
#include "gui/main_form.h"
#include "gui/vz_screen.h"
#include "platform/data_protection.h"
#include "settings/proxy_store.h"
#include "settings/settings_store.h"
#include "uilib/file_util.h"
#include "uilib/string_table.h"
#include "widgets/vq_dlg_box.h"
#include "wizard_fixture.h"

namespace plq::test {
namespace {

class WizardTest : public testing::Test {
 protected:
  // The wizard on page 1 with the installation folder typed in.
  std::unique_ptr<TmainForm> OnPathPage(const std::string& folder) {
    auto form = machine.OpenWizard();
    Click(form->img12);
    form->edSelPath->SetText(QString::fromStdString(folder));
    return form;
  }
  // The navigation buttons shown: "B", "N", "E" for Back, Next, Exit.
  static std::string Buttons(const TmainForm& f) {
    std::string shown;
    if (!f.img11->isHidden() && !f.lbl11->isHidden()) shown += "B";
    if (!f.img12->isHidden() && !f.lbl12->isHidden()) shown += "N";
    if (!f.img13->isHidden() && !f.lbl13->isHidden()) shown += "E";
    return shown;
  }

  WizardMachine machine;
};

TEST_F(WizardTest, StartsOnPageZeroAndNextLeadsToThePathPage) {
  auto form = machine.OpenWizard();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->PageIndex(), 0);
  EXPECT_EQ(form->PageControl->currentWidget(), form->Sheet0);
  EXPECT_EQ(Buttons(*form), "NE");
  EXPECT_TRUE(form->cbDel->isHidden());
  EXPECT_TRUE(form->logScreen->isHidden());
  EXPECT_EQ(form->lbl12->text(), "Tovább");
  EXPECT_EQ(form->lbl13->text(), "Kilép");
  EXPECT_TRUE(form->vzScreen->toPlainText().contains("FIGYELEM !"));
  EXPECT_TRUE(form->vzScreen->toPlainText().contains("Mintaadat"));

  // The label is as good as the picture.
  Click(form->lbl12);
  EXPECT_EQ(form->PageIndex(), 1);
  EXPECT_EQ(form->PageControl->currentWidget(), form->Sheet1);
  EXPECT_EQ(Buttons(*form), "NE");
  EXPECT_FALSE(form->cbDel->isHidden());
  EXPECT_TRUE(form->mgScreen->toPlainText().contains("Több telepített"));

  // Back is never shown on pages 0 and 1; pressing it from page 0 does nothing.
  form->GotoPage(0);
  form->BackClick();
  EXPECT_EQ(form->PageIndex(), 0);
}

// The folder check of page 1, with and without the system INI and its trailing separator.
TEST_F(WizardTest, FolderCheckOfThePathPage) {
  const std::string good = machine.MakeInstallation("hr");
  const std::string bare = machine.MakeInstallation("empty", false);
  // The installation's INI spelt in lower case is the same file.
  const std::string lower = machine.MakeInstallation("lower", false);
  WriteFile(lower + "kalvora.ini", "[system]\ngrpName=lower\n");
  struct Case {
    std::string folder;
    const char* groupName;  // of the INI loaded; nullptr: the folder is refused
  } cases[] = {
      {good, "hr"},
      {good.substr(0, good.size() - 1), "hr"},  // no trailing separator
      {lower, "lower"},
      {bare, nullptr},
      {machine.Dir() / "missing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    auto form = OnPathPage(c.folder);
    const int boxes = TvqDlgBox::CallCount();
    TvqDlgBox::SetNextAnswer(mrOk);
    Click(form->img12);
    if (c.groupName) {
      EXPECT_EQ(TvqDlgBox::CallCount(), boxes);
      EXPECT_EQ(form->PageIndex(), 2);
      EXPECT_EQ(form->Settings().systemFolder, PathWithSlash(c.folder));
      EXPECT_EQ(form->Settings().groupName, c.groupName);  // the installation's INI was loaded
    } else {
      ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 1);
      EXPECT_EQ(TvqDlgBox::LastCall().text, LoadStr(64166));
      EXPECT_EQ(TvqDlgBox::LastCall().kind, dkError);
      EXPECT_EQ(form->PageIndex(), 1);
      EXPECT_EQ(form->PageControl->currentWidget(), form->Sheet1);
      EXPECT_TRUE(form->logScreen->isHidden());
      EXPECT_EQ(Buttons(*form), "NE");
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return form->focusWidget() == form->edSelPath->Box(); }, 2000));
    }
    TvqDlgBox::SetNextAnswer(mrNone);
  }
}

// A double click on a navigation button (picture or label) is one click: from page 0 it leads
// to page 1, never past the folder check into the run.
TEST_F(WizardTest, DoubleClickActsAsOneClick) {
  const std::string hr = machine.MakeInstallation("hr");
  machine.RegisterInstallation("HR", hr, hr + "db/IBSYS.FDB");  // preselected on page 1
  auto form = machine.OpenWizard();
  ASSERT_TRUE(form);
  ASSERT_EQ(form->edSelPath->Text().toStdString(), hr);
  for (QWidget* button : {static_cast<QWidget*>(form->img12), static_cast<QWidget*>(form->lbl12)}) {
    SCOPED_TRACE(button->objectName().toStdString());
    form->GotoPage(0);
    // Through the window system, as a real mouse gives it: press, release, press (reported
    // as a double click too), release.
    const QPoint at = button->mapTo(form.get(), QPoint(8, button->height() / 2));
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(form->PageIndex(), 1);
    EXPECT_TRUE(form->logScreen->isHidden());
    // The next single click is a click again.
    Click(button);
    EXPECT_EQ(form->PageIndex(), 2);
  }
}

// What the folder fields hold is taken once, trimmed and made whole; an empty installation
// field never passes the check, even when the current folder holds an installation's INI.
TEST_F(WizardTest, FolderFieldsAreTrimmedAndNeverEmpty) {
  const std::string hr = machine.MakeInstallation("hr");
  const auto started = std::filesystem::current_path();
  std::filesystem::current_path(hr);
  struct Case {
    const char* name;
    std::string typed;
    bool passes;
  } cases[] = {
      {"Empty", "", false},
      {"Blanks", "   ", false},
      {"LeadingBlank", "  " + hr, true},
      {"TrailingBlankNoSeparator", hr.substr(0, hr.size() - 1) + " \t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = OnPathPage(c.typed);
    form->edSrcPath->SetText(QString::fromStdString(" " + hr + "src"));
    const int boxes = TvqDlgBox::CallCount();
    TvqDlgBox::SetNextAnswer(mrOk);
    Click(form->img12);
    TvqDlgBox::SetNextAnswer(mrNone);
    if (c.passes) {
      EXPECT_EQ(form->PageIndex(), 2);
      EXPECT_EQ(form->Settings().systemFolder, hr);
      EXPECT_EQ(form->State().selPath, hr);
      EXPECT_EQ(form->State().srcPath, hr + "src/");
    } else {
      ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 1);
      EXPECT_EQ(TvqDlgBox::LastCall().text, LoadStr(64166));
      EXPECT_EQ(form->PageIndex(), 1);
    }
  }
  std::filesystem::current_path(started);
}

// Qt's own dialogs speak Hungarian: the folder browser of "…" and its buttons.
TEST_F(WizardTest, FolderBrowserIsHungarian) {
  auto form = OnPathPage("");
  QStringList texts;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
      texts << button->text();
    dialog->reject();
  });
  form->edSelPath->BrowseForFolder();
  ASSERT_FALSE(texts.isEmpty()) << "no folder dialog";
  for (const char* english : {"Look in:", "&Choose", "Cancel", "Directory:"})
    EXPECT_FALSE(texts.contains(english)) << english << " in " << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("Mégse")) << texts.join('|').toStdString();
}

// The browser's detail columns in the program's terms: a folder's type is "Mappa", its time
// reads as every date of the program does, and the column is wide enough for it.
TEST_F(WizardTest, FolderBrowserShowsTypeAndTimeAsTheProgramDoes) {
  auto form = OnPathPage("");
  test::TempDir dir;
  std::filesystem::create_directories(dir / "almappa");
  QString type, time;
  int timeWidth = 0, textWidth = 0;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    auto* view = dialog->findChild<QTreeView*>("treeView");
    if (!view) return dialog->reject();
    QModelIndex row;
    (void)QTest::qWaitFor(
        [&] {
          const QAbstractItemModel* model = view->model();
          for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex name = model->index(r, 0, view->rootIndex());
            if (name.data().toString() == "almappa") row = name;
          }
          return row.isValid();
        },
        5000);
    if (row.isValid()) {
      QTest::qWait(50);  // the columns take their widths
      type = row.siblingAtColumn(2).data().toString();
      time = row.siblingAtColumn(3).data().toString();
      timeWidth = view->header()->sectionSize(3);
      textWidth = view->fontMetrics().horizontalAdvance(time);
    }
    dialog->reject();
  });
  form->edSelPath->BrowseForFolder();
  EXPECT_EQ(type, "Mappa");
  EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d{2}\\.\\d{2}\\.( \\d{1,2}:\\d{2}:\\d{2})?$")
                  .match(time)
                  .hasMatch())
      << time.toStdString();
  EXPECT_GE(timeWidth, textWidth) << time.toStdString();
}

// A folder that cannot be searched for the INI (here a link loop; for another user also a
// folder without permission) is a folder without an installation: the same message, no error.
TEST_F(WizardTest, UnsearchableFolderGetsTheFolderMessage) {
  const std::string loop = machine.MakeInstallation("loop", false);
  std::filesystem::create_symlink("KALVORA.INI", loop + "KALVORA.INI");
  auto form = OnPathPage(loop);
  const int boxes = TvqDlgBox::CallCount();
  TvqDlgBox::SetNextAnswer(mrOk);
  EXPECT_NO_THROW(form->nextClick());
  TvqDlgBox::SetNextAnswer(mrNone);
  ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 1);
  EXPECT_EQ(TvqDlgBox::LastCall().text, LoadStr(64166));
  EXPECT_EQ(form->PageIndex(), 1);
}

// The proxy sheet: reached by btnProxy, left by optBack, and Next there checks the folder.
TEST_F(WizardTest, NextOnTheProxySheetChecksTheFolderAndStartsTheRun) {
  auto form = OnPathPage((machine.Dir() / "nowhere"));
  Click(form->btnProxy);
  EXPECT_EQ(form->PageControl->currentWidget(), form->Sheet2);
  EXPECT_EQ(form->PageIndex(), 1);
  Click(form->optBack);
  EXPECT_EQ(form->PageControl->currentWidget(), form->Sheet1);
  Click(form->btnProxy);

  TvqDlgBox::SetNextAnswer(mrOk);
  Click(form->img12);
  EXPECT_EQ(TvqDlgBox::LastCall().text, LoadStr(64166));
  EXPECT_EQ(form->PageIndex(), 1);
  EXPECT_EQ(form->PageControl->currentWidget(), form->Sheet2);

  form->edSelPath->SetText(QString::fromStdString(machine.MakeInstallation("hr")));
  Click(form->img12);
  EXPECT_EQ(form->PageIndex(), 2);
  EXPECT_FALSE(form->logScreen->isHidden());
  EXPECT_TRUE(form->PageControl->isHidden());
  EXPECT_EQ(Buttons(*form), "E");
}

TEST_F(WizardTest, ProxyCheckBoxEnablesTheFields) {
  auto form = OnPathPage("");
  QWidget* fields[] = {form->edServer, form->edPort, form->edName, form->edPassword, form->cbAut};
  for (QWidget* w : fields) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  Click(form->btnProxy);
  Click(form->cbProxy);
  for (QWidget* w : fields) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  Click(form->cbProxy);
  for (QWidget* w : fields) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(form->edPassword->echoMode(), QLineEdit::Password);
}

// The proxy sheet starts with the updater's stored values (the password unprotected), and
// the updater's registry key exists once the window is made.
TEST_F(WizardTest, ProxySheetShowsTheStoredValues) {
  {
    auto key = OpenMachineRegistry()->OpenKey(kUpdaterKey, true);
    ProxyFields stored{true, "proxy.local", 3128, "jani", "titok", true};
    WriteProxyEnabled(*key, true);
    WriteProxyValues(*key, stored, *MachineDataProtection());
  }
  auto form = machine.OpenWizard();
  EXPECT_TRUE(form->cbProxy->isChecked());
  EXPECT_EQ(form->edServer->text(), "proxy.local");
  EXPECT_EQ(form->edPort->text(), "3128");
  EXPECT_EQ(form->edName->text(), "jani");
  EXPECT_EQ(form->edPassword->text(), "titok");
  EXPECT_TRUE(form->cbAut->isChecked());
  EXPECT_TRUE(form->edPassword->isEnabled());
  // What the run gets is what the sheet shows, typed changes included.
  form->edPort->setText("80a");
  const ProxyFields fields = form->State().proxy;
  EXPECT_TRUE(fields.enabled);
  EXPECT_EQ(fields.server, "proxy.local");
  EXPECT_EQ(fields.port, 0);  // not a number
  EXPECT_EQ(fields.password, "titok");
}

TEST_F(WizardTest, UpdaterKeyIsCreatedAtStart) {
  EXPECT_EQ(OpenMachineRegistry()->OpenKey(kUpdaterKey, false), nullptr);
  auto form = machine.OpenWizard();
  EXPECT_NE(OpenMachineRegistry()->OpenKey(kUpdaterKey, false), nullptr);
}

// The updater INI decides the page-1 controls at start.
TEST_F(WizardTest, UpdaterIniValuesAtStart) {
  struct Case {
    const char* ini;
    bool folderControls;  // lbSrcPath, edSrcPath, lbSrcMsg shown, btnProxy hidden
    const char* transferType;
  } cases[] = {
      {"", false, "HTTP"},
      {"[system]\nUseNet=0\n", true, "HTTP"},
      {"[system]\nUseNet=1\npType=ftp\n", false, "ftp"},
      {"[system]\nUseNet=yes\npType=FTP\n", false, "FTP"},  // not a number: the default
      {"[system]\npType=gopher\n", false, "HTTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    machine.WriteUpdaterIni(c.ini);
    auto form = machine.OpenWizard();
    EXPECT_EQ(form->cbNet->isChecked(), !c.folderControls);
    EXPECT_EQ(form->btnProxy->isHidden(), c.folderControls);
    for (QWidget* w :
         {static_cast<QWidget*>(form->lbSrcPath), static_cast<QWidget*>(form->edSrcPath),
          static_cast<QWidget*>(form->lbSrcMsg)})
      EXPECT_EQ(w->isHidden(), !c.folderControls) << w->objectName().toStdString();
    EXPECT_EQ(form->edSrcPath->isEnabled(), c.folderControls);
    EXPECT_EQ(form->Settings().transferType, c.transferType);
    // Unticking Internet later shows the folder controls too.
    form->cbNet->setChecked(false);
    EXPECT_FALSE(form->edSrcPath->isHidden());
    EXPECT_TRUE(form->btnProxy->isHidden());
  }
}

// The installation list: registered installations whose folder holds the system INI, the
// first selected; "sysPath" and "Source" of the updater INI win over it.
TEST_F(WizardTest, InstallationListAndStoredFolders) {
  const std::string a = machine.MakeInstallation("a");
  const std::string b = machine.MakeInstallation("b");
  const std::string noIni = machine.MakeInstallation("c", false);
  machine.RegisterInstallation("B", b, b + "db/IBSYS.FDB");
  machine.RegisterInstallation("A", a, a + "db/IBSYS.FDB");
  machine.RegisterInstallation("C", noIni, noIni + "db/IBSYS.FDB");
  machine.RegisterInstallation("D", a.substr(0, a.size() - 1), a + "db/IBSYS.FDB");
  // The INI spelt in lower case counts; a folder that cannot be searched is passed over.
  const std::string e = machine.MakeInstallation("e", false);
  WriteFile(e + "kalvora.ini", "");
  machine.RegisterInstallation("E", e, e + "db/IBSYS.FDB");
  const std::string loop = machine.MakeInstallation("f", false);
  std::filesystem::create_symlink("KALVORA.INI", loop + "KALVORA.INI");
  machine.RegisterInstallation("F", loop, loop + "db/IBSYS.FDB");
  {
    auto form = machine.OpenWizard();
    QComboBox* list = form->edSelPath->Box();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0).toStdString(), a);
    EXPECT_EQ(list->itemText(1).toStdString(), b);
    EXPECT_EQ(list->itemText(2).toStdString(), e);
    EXPECT_EQ(form->edSelPath->Text().toStdString(), a);
    EXPECT_EQ(form->edSrcPath->Text().toStdString(), machine.UpdaterFolder());
  }
  machine.WriteUpdaterIni("[system]\nsysPath=/srv/other\nSource=/media/usb/update\n");
  auto form = machine.OpenWizard();
  EXPECT_EQ(form->edSelPath->Text(), "/srv/other");
  EXPECT_EQ(form->edSrcPath->Text(), "/media/usb/update");
}

// Hovering over a button's picture or label frames it; the background hides the frame.
TEST_F(WizardTest, HoverFrames) {
  auto form = machine.OpenWizard();
  auto shownFrames = [&] {
    std::string s;
    for (QFrame* f : {form->Bevel11, form->Bevel12, form->Bevel13}) s += f->isHidden() ? '-' : '#';
    return s;
  };
  EXPECT_EQ(shownFrames(), "---");
  struct Case {
    QWidget* over;
    const char* frames;
  } cases[] = {
      {form->img12, "-#-"}, {form->lbl13, "--#"},     {form->img13, "--#"},
      {form->lbl12, "-#-"}, {form->BackImage, "---"},
  };
  for (const Case& c : cases) {
    QTest::mouseMove(c.over, QPoint(3, c.over->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownFrames() == c.frames; }, 1000)) << c.frames;
    for (QFrame* f : {form->Bevel11, form->Bevel12, form->Bevel13}) {
      if (!f->isHidden()) {
        EXPECT_EQ(f->frameShape(), QFrame::Box);
      }
    }
  }
  // A frame never stays over a button that was just hidden.
  QTest::mouseMove(form->img12, QPoint(3, 9));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownFrames() == "-#-"; }, 1000));
  form->SetNavButtons(false, false, true);
  EXPECT_EQ(shownFrames(), "---");
}

// The window and the controls at their places, in the window's pixels.
TEST_F(WizardTest, Layout) {
  auto form = machine.OpenWizard();
  EXPECT_EQ(form->size(), QSize(512, 313));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  form->GotoPage(1);
  struct Case {
    QWidget* w;
    QRect place;
  } cases[] = {
      {form->BackImage, {1, 1, 510, 311}},
      {form->Title, {180, 16, 312, 30}},
      {form->PageControl, {12, 58, 486, 200}},
      {form->Gauge, {128, 281, 372, 14}},
      {form->img11, {282, 279, 70, 18}},
      {form->lbl12, {380, 280, 50, 16}},
      {form->img13, {429, 279, 70, 18}},
      {form->Bevel12, {354, 278, 72, 21}},
      {form->edSelPath, {12 + 164, 58 + 82 + 12, 312, 21}},
      {form->btnProxy, {12 + 20, 58 + 136 + 22, 96, 23}},
  };
  for (const Case& c : cases) {
    QRect r(c.w->mapTo(form.get(), QPoint(0, 0)), c.w->size());
    EXPECT_EQ(r, c.place) << c.w->objectName().toStdString();
  }
  EXPECT_EQ(form->logScreen->geometry(), form->PageControl->geometry());
  EXPECT_TRUE(form->Title->text().startsWith("frissítő v."));
  EXPECT_EQ(form->Title->text().toStdString(), std::string("frissítő v.") + PLQ_VERSION_TEXT);
}

}  // namespace
}  // namespace plq::test
