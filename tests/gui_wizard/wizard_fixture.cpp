/*
 * Gives each wizard test a machine of its own. The constructor sets the registry folder and the
 * updater program path before a form exists to read them. The other helpers then lay down files
 * and keys, and OpenWizard comes last, since the form takes its start-up values as it opens.
 */
#include "wizard_fixture.h"

#include <QTest>
#include <cstdlib>

#include "gui/main_form.h"
#include "platform/registry_store.h"
#include "settings/registry_settings.h"
#include "settings/settings_store.h"
#include "settings/updater_program.h"

namespace plq::test {

WizardMachine::WizardMachine() {
  // setenv copies the string, so the temporary path may go; the 1 replaces the value an earlier
  // fixture left in the process.
  setenv("PLQ_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  // The system's proxy setting would fill the proxy sheet: this machine has none.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  program_ = dir_ / "updater/plq";
  WriteFile(program_, "not a program\n");
  SetUpdaterProgramPath(program_);
}

WizardMachine::~WizardMachine() {
  SetUpdaterProgramPath("");
}

std::string WizardMachine::MakeInstallation(const std::string& name, bool withIni) {
  // The / binds before the +, so "hr" gives <dir>/hr/ and later names can simply be appended.
  std::string folder = dir_ / name + "/";
  WriteFile(folder + "db/IBSYS.FDB", "");
  if (withIni) WriteFile(folder + "KALVORA.INI", "[system]\ngrpName=" + name + "\n");
  return folder;
}

void WizardMachine::RegisterInstallation(const std::string& subKey, const std::string& sysPath,
                                         const std::string& mapData) {
  auto key = OpenMachineRegistry()->OpenKey(std::string(kProductKey) + "\\" + subKey, true);
  key->WriteString("sysPath", sysPath);
  key->WriteString("mapData", mapData);
}

void WizardMachine::WriteUpdaterIni(const std::string& text) {
  WriteFile(UpdaterIniPath(), text);
}

std::string WizardMachine::UpdaterFolder() const {
  return UpdaterProgramFolder();
}

std::unique_ptr<TmainForm> WizardMachine::OpenWizard() {
  auto form = std::make_unique<TmainForm>();
  form->show();
  // On a timeout the form is destroyed here and the caller gets null.
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

void Click(QWidget* widget) {
  // Near the left end: a wide check box answers only on its box and caption.
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                    QPoint(std::min(8, widget->width() / 2), widget->height() / 2));
}

}  // namespace plq::test
