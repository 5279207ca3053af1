// The wizard drives the same run: Next through pages 0 and 1 of a real window (offscreen)
// starts the update on a real installation, and its lines appear in logScreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <cstdlib>
#include <filesystem>

#include "../report/sample_rows.h"
#include "gui/folder_combo.h"
#include "gui/main_form.h"
#include "gui/vz_screen.h"
#include "installation_fixture.h"
#include "report/fb_client.h"
#include "run/update_run.h"
#include "trust/signed_text.h"
#include "uilib/log_document.h"
#include "uilib/string_table.h"
#include "widgets/vq_dlg_box.h"

namespace plq::test {
namespace {

// Drives pages 0 and 1 with the given folder texts and runs the update.
void RunThroughTheWizard(TmainForm& form, const std::string& selPath, const std::string& srcPath) {
  form.runUpdate = RunUpdate;
  form.show();
  form.GotoPage(0);
  form.nextClick();
  ASSERT_EQ(form.PageIndex(), 1);
  form.edSelPath->SetText(QString::fromStdString(selPath));
  form.cbNet->setChecked(false);
  form.edSrcPath->SetText(QString::fromStdString(srcPath));
  form.nextClick();
}

TEST(WizardRunTest, PageTwoRunsTheUpdateIntoLogScreen) {
  TestInstallation t;
  TmainForm form;
  RunThroughTheWizard(form, t.system(), t.source());

  EXPECT_EQ(form.PageIndex(), 2);
  std::vector<std::string> lines;
  for (const auto& p : form.logScreen->Document().Paragraphs()) lines.push_back(p.Text());
  for (const char* expected : {"Telepítési információk", "Csomagok letöltése...", "Telepítés...",
                               "Az adatbázis újraépítése szükséges!"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_TRUE(form.img12->isHidden());
  EXPECT_FALSE(form.img13->isHidden());
  // The wizard's run leaves its record as an unattended one does.
  auto record = ReadResult("json", t.updater() + "updlog/last-run.json");
  EXPECT_EQ(record["end"], "installed");
  EXPECT_EQ(record["exit_status"], "0");
  EXPECT_EQ(record["modules_installed"], "0001,0002");
}

// A person at the wizard wants the update: a module the vendor rolls out gradually is taken
// before this installation's turn, and the log says so.
TEST(WizardRunTest, TakesAModuleBeingRolledOutAtOnce) {
  TestInstallation t;
  TrustTestVendor(t);
  ModuleRules rules;
  rules.rollouts = {{ManifestStamp(std::time(nullptr) + 86400), 3600, "0002"}};
  t.Sign(TestVendorKey(), 0, TestInstallation::kVersion, 0, 0, rules);
  TmainForm form;
  RunThroughTheWizard(form, t.system(), t.source());

  std::vector<std::string> lines;
  for (const auto& p : form.logScreen->Document().Paragraphs()) lines.push_back(p.Text());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.starts_with(" - 0002: fokozatosan bevezetett modul (") &&
                                  l.ends_with("); a varázsló most telepíti");
                         }),
            lines.end());
  EXPECT_EQ(TestInstallation::GetIni(t.system() + "KALVORA.INI", "update", "LastUpd"), "0002");
}

// Folders typed relative to where plq started: the commands resolve relative paths against
// the module's staging folder, so these must reach the run whole, or nothing is installed
// while the run reports success.
TEST(WizardRunTest, FoldersTypedRelativeInstallIntoTheInstallation) {
  TestInstallation t;
  const auto started = std::filesystem::current_path();
  std::filesystem::current_path(t.root());
  TmainForm form;
  RunThroughTheWizard(form, "kalvora", "source\\");
  std::filesystem::current_path(started);

  EXPECT_EQ(form.PageIndex(), 2);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
}

// A folder typed with blanks around it is the same folder in the check and in the run.
TEST(WizardRunTest, BlanksAroundTheFoldersInstallIntoTheInstallation) {
  TestInstallation t;
  TmainForm form;
  RunThroughTheWizard(form, "  " + t.system(), " " + t.source() + " ");

  EXPECT_EQ(form.PageIndex(), 2);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 2");
  EXPECT_EQ(form.Settings().systemFolder, t.system());
}

// Started from the installation folder with the installation field left empty: the field is
// refused, and the program files of the folder plq runs in stay as they are.
TEST(WizardRunTest, EmptyInstallationFieldIsRefusedInTheInstallationFolder) {
  TestInstallation t;
  const auto started = std::filesystem::current_path();
  std::filesystem::current_path(t.system());
  const int boxes = TvqDlgBox::CallCount();
  TvqDlgBox::SetNextAnswer(mrOk);
  TmainForm form;
  RunThroughTheWizard(form, "", t.source());
  TvqDlgBox::SetNextAnswer(mrNone);
  std::filesystem::current_path(started);

  ASSERT_EQ(TvqDlgBox::CallCount(), boxes + 1);
  EXPECT_EQ(TvqDlgBox::LastCall().text, LoadStr(64166));
  EXPECT_EQ(form.PageIndex(), 1);
  EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), "kalvora 1");
  EXPECT_FALSE(std::filesystem::exists(t.system() + "kalvora.~exe"));
}

// A paragraph of a saved log as the reader sees it: its text with the run's folder and the
// digits of dates and times masked, and each run's font.
std::vector<std::string> SavedLog(const TestInstallation& t) {
  auto logs = TestInstallation::Files(t.updater() + "updlog");
  std::erase(logs, "last-run.json");
  std::erase(logs, "catalogues.json");
  EXPECT_EQ(logs.size(), 1u);
  if (logs.size() != 1) return {};
  const std::string rtf = ReadFile(t.updater() + "updlog/" + logs.front());
  EXPECT_NE(rtf.find("\\paperw11906\\paperh16838"), std::string::npos) << "not an A4 page";
  std::vector<std::string> paragraphs;
  const LogDocument saved = LogDocument::FromRtf(rtf);
  for (const Paragraph& p : saved.Paragraphs()) {
    std::string line;
    for (const TextRun& r : p.runs) {
      std::string text = r.text;
      for (std::size_t at; (at = text.find(t.root().string())) != std::string::npos;)
        text.replace(at, t.root().string().size(), "<root>");
      for (char& c : text)
        if (c >= '0' && c <= '9') c = '9';
      line += "[" + r.font.name + " " + std::to_string(r.font.sizePt) + (r.font.bold ? " b" : "") +
              " " + std::to_string(r.font.color.r) + "," + std::to_string(r.font.color.g) + "," +
              std::to_string(r.font.color.b) + "]" + text;
    }
    paragraphs.push_back(line);
  }
  return paragraphs;
}

// One run log, one look: the unattended mode saves what the wizard saves, paragraph by
// paragraph, in the log screen's fonts.
TEST(WizardRunTest, BothFrontEndsSaveTheSameLog) {
  std::vector<std::string> unattended, wizard;
  {
    TestInstallation t;
    ASSERT_EQ(t.Run().status, 0);
    unattended = SavedLog(t);
  }
  {
    TestInstallation t;
    TmainForm form;
    RunThroughTheWizard(form, t.system(), t.source());
    wizard = SavedLog(t);
  }
  ASSERT_FALSE(wizard.empty());
  EXPECT_EQ(unattended, wizard);
  EXPECT_EQ(wizard.front().rfind("[Tahoma 14 b 0,0,128]Kalvora", 0), 0u) << wizard.front();
}

// Someone else attached to the database: the wizard asks the administrator in its message
// box, with the count and who; "&Tovább" installs, "&Mégsem" ends the run before any change.
TEST(WizardRunTest, OthersInTheDatabaseAreAskedAbout) {
  struct Case {
    std::uint8_t answer;
    const char* kalvora;
    const char* end;
  } cases[] = {{mrIgnore, "kalvora 2", "installed"}, {mrCancel, "kalvora 1", "users connected"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    TestInstallation t;
    // In this process the embedded engine shares the database: the run sees this attachment.
    DbConnection other;
    other.Open(AsIbsys(t.database()));
    const int before = TvqDlgBox::CallCount();
    std::string shot;
    TvqDlgBox::SetShowHook([&shot](TvqDlgBox& box) {
      if (const char* folder = std::getenv("PLQ_SCREENSHOT_DIR")) {
        shot = std::string(folder) + "/users-connected.png";
        box.grab().save(QString::fromStdString(shot));
      }
    });
    TvqDlgBox::SetNextAnswer(c.answer);
    TmainForm form;
    RunThroughTheWizard(form, t.system(), t.source());
    TvqDlgBox::SetShowHook({});

    ASSERT_EQ(TvqDlgBox::CallCount(), before + 1);
    const DlgBoxCall box = TvqDlgBox::LastCall();
    EXPECT_EQ(box.kind, 3);
    EXPECT_EQ(box.buttons, (std::vector<std::uint8_t>{mrIgnore, mrCancel}));
    EXPECT_EQ(box.defaultButton, mrCancel);
    EXPECT_NE(box.text.find("még 1 felhasználó"), std::string::npos) << box.text;
    EXPECT_EQ(box.details.rfind("IBSYS (", 0), 0u) << box.details;
    EXPECT_EQ(ReadFile(t.system() + "kalvora.exe"), c.kalvora);
    EXPECT_EQ(ReadResult("json", t.updater() + "updlog/last-run.json")["end"], c.end);
  }
}

}  // namespace
}  // namespace plq::test
