#pragma once
// The installation's system INI file ("KALVORA.INI" in its central folder) and the loading of
// the shared settings from it when the wizard leaves page 1.
#include <string>

#include "platform/ini_file.h"
#include "settings/shared_settings.h"

namespace plq {

// SystemFolder followed directly by SystemIniName (no separator added). The installation may
// spell the file's name in another letter case; the folder is taken as it stands.
std::string SystemIniPath(const SharedSettings& settings);
// Whether `folder` followed directly by SystemIniName is an existing file. A folder that cannot
// be searched (no permission, a link loop) holds none.
bool HoldsSystemIni(const std::string& folder, const SharedSettings& settings);
// The wizard's installation folder as SystemFolder: "\" counts as a separator, ends with "/".
std::string SystemFolderOf(const std::string& selPath);
IniFile OpenSystemIni(const SharedSettings& settings);

// A date-time in the program-wide text form; `def` when missing or not a date-time.
DateTime ReadIniDateTime(const IniFile& ini, const std::string& section, const std::string& key,
                         const DateTime& def);
void WriteIniDateTime(IniFile& ini, const std::string& section, const std::string& key,
                      const DateTime& value);

// Loads the chosen installation's settings: SystemFolder from the wizard's installation folder,
// the database names, group name and history keys from its system INI (when it exists), and
// the folders derived from UpdaterFolder (set from the program's folder when still empty).
// Folders keep their letter case (the file system here tells case apart) and end with "/".
void LoadSystemIni(SharedSettings& settings, const WizardState& wizard);

}  // namespace plq
