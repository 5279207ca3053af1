// Kept apart from the other unattended code: it needs the registry settings' names only.
#include <filesystem>

#include "run/unattended_run.h"
#include "settings/registry_settings.h"
#include "uilib/file_util.h"
#include "uilib/words.h"

namespace plq {

std::string FirstInstalledSystem() {
  for (const std::string& entry : ListInstalledSystems(kProductKey)) {
    // As the wizard offers them: "name=folder", only folders that hold the system INI.
    std::string folder = ExtractNthWord(2, entry, {'='});
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder + "KALVORA.INI", ec)) return folder;
  }
  return {};
}

}  // namespace plq
