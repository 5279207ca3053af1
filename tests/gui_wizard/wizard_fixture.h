#pragma once
// A wizard on a machine of its own: a temporary registry store, an updater program file in a
// temporary folder (its INI beside it) and installations made on request.
#include <memory>
#include <string>

#include "support/temp_dir.h"

class QWidget;

namespace plq {
class TmainForm;
}

namespace plq::test {

class WizardMachine {
 public:
  WizardMachine();
  ~WizardMachine();

  TempDir& Dir() { return dir_; }
  // A folder <name>/ holding a mapping database file, and "KALVORA.INI" when withIni is set.
  // Returns the folder with a trailing "/".
  std::string MakeInstallation(const std::string& name, bool withIni = true);
  // A product sub-key naming the installation folder and its mapping database.
  void RegisterInstallation(const std::string& subKey, const std::string& sysPath,
                            const std::string& mapData);
  // The updater INI next to the updater program file.
  void WriteUpdaterIni(const std::string& text);
  std::string UpdaterFolder() const;

  // Creates the window (FormCreate) and shows it (FormShow); waits until it is exposed.
  std::unique_ptr<TmainForm> OpenWizard();

 private:
  TempDir dir_;
  std::string program_;
};

// A left click near the left end of the widget, halfway down.
void Click(QWidget* widget);

}  // namespace plq::test
