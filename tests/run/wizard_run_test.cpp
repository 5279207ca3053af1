// The wizard drives the same run: Next through pages 0 and 1 of a real window (offscreen)
// starts the update on a real installation, and its lines appear in logScreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <filesystem>

#include "gui/folder_combo.h"
#include "gui/main_form.h"
#include "gui/vz_screen.h"
#include "installation_fixture.h"
#include "run/update_run.h"
#include "uilib/log_document.h"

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

}  // namespace
}  // namespace plq::test
