#pragma once
// Where the updater's own program file lies, and the INI file named after it.
#include <string>

#include "platform/ini_file.h"

namespace plq {

// The running program file, or the path set by SetUpdaterProgramPath.
std::string UpdaterProgramPath();
// Makes the settings treat `path` as the updater's program file (tests, the unattended mode
// run from elsewhere); an empty path returns to the running program.
void SetUpdaterProgramPath(const std::string& path);
// The folder of the updater's program file, ending with "/".
std::string UpdaterProgramFolder();

// The updater INI: the program's full name with ".ini" appended (the program has no
// extension on this platform).
std::string UpdaterIniPath();
IniFile OpenUpdaterIni();

// Section "system" of the updater INI: what the wizard shows at start.
struct UpdaterIniValues {
  std::string sysPath;                // "sysPath": the installation folder as shown
  bool useNet = true;                 // "UseNet"
  std::string transferType = "HTTP";  // "pType", kept as written
  std::string source;                 // "Source": the source folder as shown
};
// Reads the values; missing keys take the defaults, the two folders the controls' current text.
UpdaterIniValues ReadUpdaterIniValues(const IniFile& ini, const std::string& selPathNow,
                                      const std::string& srcPathNow);
// Writes the four values (at the end of a successful run).
void WriteUpdaterIniValues(IniFile& ini, const UpdaterIniValues& values);

}  // namespace plq
