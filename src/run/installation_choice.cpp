// Kept apart from the other unattended code: it needs the registry's list and the INI check.
#include "run/unattended_run.h"
#include "settings/registry_settings.h"
#include "settings/system_ini.h"
#include "uilib/file_util.h"
#include "uilib/words.h"

namespace plq {

std::string FirstInstalledSystem() {
  for (const std::string& entry : ListInstalledSystems(kProductKey)) {
    // As the wizard offers them: "name=folder", only folders that hold the system INI.
    std::string folder = ExtractNthWord(2, entry, {'='});
    if (HoldsSystemIni(folder, SharedSettings{})) return folder;
  }
  return {};
}

}  // namespace plq
