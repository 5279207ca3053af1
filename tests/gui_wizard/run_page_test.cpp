// Page 2: the run gets the wizard's values and the window's host, and whatever its end only
// Exit remains.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "gui/folder_combo.h"
#include "gui/gui_run_host.h"
#include "gui/main_form.h"
#include "gui/vz_screen.h"
#include "platform/error.h"
#include "uilib/log_document.h"
#include "uilib/run_host.h"
#include "widgets/vq_dlg_box.h"
#include "wizard_fixture.h"

namespace plq::test {
namespace {

class RunPageTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = machine.MakeInstallation("hr");
    form = machine.OpenWizard();
    ASSERT_TRUE(form);
    form->GotoPage(1);
    form->edSelPath->SetText(QString::fromStdString(folder));
  }
  bool OnlyExitShown() const {
    return form->img11->isHidden() && form->img12->isHidden() && !form->img13->isHidden() &&
           !form->lbl13->isHidden() && form->Gauge->isHidden() && form->cbDel->isHidden();
  }

  WizardMachine machine;
  std::string folder;
  std::unique_ptr<TmainForm> form;
};

TEST_F(RunPageTest, RunGetsTheWizardStateAndWritesIntoLogScreen) {
  form->cbDel->setChecked(true);
  form->cbNet->setChecked(false);
  form->edSrcPath->SetText("/media/usb/");
  WizardState seen;
  bool buttonsHiddenDuringRun = false, gaugeShown = false, sameObjects = false;
  std::string systemFolder;
  form->runUpdate = [&](RunHost& host, const WizardState& state, SharedSettings& settings) {
    seen = state;
    sameObjects = &settings == &form->Settings();
    systemFolder = settings.systemFolder;
    buttonsHiddenDuringRun =
        form->img11->isHidden() && form->img12->isHidden() && form->img13->isHidden();
    gaugeShown = !form->Gauge->isHidden();
    host.SetBusy(true);
    host.Log().AddHead("Kalvora " + form->TitleText());
    host.Log().AddErr("Hiba", true);
    host.ProcessEvents();
  };
  Click(form->img12);
  EXPECT_EQ(form->PageIndex(), 2);
  EXPECT_EQ(seen.selPath, folder);
  EXPECT_EQ(seen.srcPath, "/media/usb/");
  EXPECT_FALSE(seen.useNet);
  EXPECT_TRUE(seen.clearHistory);
  EXPECT_TRUE(sameObjects);
  EXPECT_EQ(systemFolder, folder);  // loaded when page 1 was left
  EXPECT_TRUE(buttonsHiddenDuringRun);
  EXPECT_TRUE(gaugeShown);
  EXPECT_TRUE(OnlyExitShown());
  EXPECT_TRUE(form->logScreen->toPlainText().contains("Kalvora frissítő v."));
  EXPECT_TRUE(form->logScreen->toPlainText().contains("Hiba"));
  // The run left the cursor busy: the host gives it back.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// However the run ends, only Exit remains; an aborted run leaves PageIndex at 1, an error
// reaches the standard error box captioned with the application title.
TEST_F(RunPageTest, EveryEndLeavesOnlyExit) {
  struct Case {
    const char* name;
    std::function<void()> end;
    int pageIndex;
    const char* errorBox;  // text of the standard error box, or nullptr for none
  } cases[] = {
      {"normal", [] {}, 2, nullptr},
      {"silent abort", [] { throw SilentAbort(); }, 1, nullptr},
      {"error", [] { throw Error("A parancs sikertelen"); }, 1, "A parancs sikertelen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    form->runUpdate = [&](RunHost&, const WizardState&, SharedSettings&) { c.end(); };
    QString boxText, boxTitle;
    QTimer::singleShot(0, [&] {
      if (!QTest::qWaitFor([&] { return QApplication::activeModalWidget() || !c.errorBox; }, 3000))
        return;
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxText = box->text();
        boxTitle = box->windowTitle();
        box->accept();
      }
    });
    form->nextClick();
    QCoreApplication::processEvents();  // the answering timer has run in every case
    EXPECT_EQ(form->PageIndex(), c.pageIndex);
    EXPECT_TRUE(OnlyExitShown());
    EXPECT_FALSE(form->logScreen->isHidden());
    EXPECT_EQ(boxText.toStdString(), c.errorBox ? c.errorBox : "");
    if (c.errorBox) {
      EXPECT_EQ(boxTitle, "Kalvora Frissítő");
    }
  }
}

// Without a run, page 2 writes a heading and claims nothing.
TEST_F(RunPageTest, WithoutARunOnlyTheHeadingIsWritten) {
  form->nextClick();
  EXPECT_TRUE(OnlyExitShown());
  const QString log = form->logScreen->toPlainText();
  EXPECT_TRUE(log.startsWith("Kalvora frissítő v.")) << log.toStdString();
  EXPECT_FALSE(log.contains("sikeres", Qt::CaseInsensitive));
  EXPECT_FALSE(log.contains("Befejezés"));
}

// The gauge follows any 64-bit range: byte counts of many gigabytes fit the bar.
TEST_F(RunPageTest, GaugeScalesLargeRanges) {
  GuiRunHost host(*form);
  QProgressBar* bar = form->Gauge;
  struct Case {
    std::int64_t min, max, position;
    double fraction;
  } cases[] = {
      {0, 100, 50, 0.5},
      {1, 10001, 10001, 1.0},
      {0, 0, 0, 0.0},
      {0, 10'000'000'000LL, 5'000'000'000LL, 0.5},
      {0, 10'000'000'000LL, 20'000'000'000LL, 1.0},  // beyond the end stays at the end
      {0, 4'000'000'000'000LL, 1'000'000'000'000LL, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    host.SetGaugeRange(c.min, c.max);
    host.SetGaugePosition(c.position);
    const int span = bar->maximum() - bar->minimum();
    const double shown = span == 0 ? 0.0 : double(bar->value() - bar->minimum()) / span;
    EXPECT_NEAR(shown, c.fraction, 1e-6);
  }
}

TEST_F(RunPageTest, HostErrorGoesToTheErrorBoxWithDetails) {
  GuiRunHost host(*form);
  TvqDlgBox::SetNextAnswer(mrOk);
  host.ShowError("Hiba az adatbázis megnyitása közben !;(/db/ibsys.fdb)", "no such file");
  EXPECT_EQ(TvqDlgBox::LastCall().text, "Hiba az adatbázis megnyitása közben !;(/db/ibsys.fdb)");
  EXPECT_EQ(TvqDlgBox::LastCall().details, "no such file");
  EXPECT_FALSE(TvqDlgBox::LastCall().showDetails);
  EXPECT_EQ(TvqDlgBox::LastCall().kind, dkError);
}

}  // namespace
}  // namespace plq::test
