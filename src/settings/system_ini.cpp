#include "settings/system_ini.h"

#include <sys/stat.h>

#include "platform/paths.h"
#include "settings/updater_program.h"
#include "uilib/file_util.h"

namespace plq {
namespace {

constexpr char kDefaultGroupName[] = "Kalvora HR";

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Separators are converted before the closing slash is ensured: "a\b" becomes "a/b/".
std::string Folder(const std::string& text) {
  return PathWithSlash(ToNativeSeparators(text));
}

// `folder` followed directly by `name`, with the name as the folder's entry spells it. Only the
// name is looked up: a folder in another letter case is another folder here.
std::string PathIn(const std::string& folder, const std::string& name) {
  const std::string exact = folder + name;
  const std::string resolved = ResolvePath(exact);
  // A resolved path whose folder part differs is dropped for the exact text. For folder "/a/", the
  // result "/a/kalvora.ini" is taken, while "/A/kalvora.ini" is not.
  return resolved.compare(0, folder.size(), folder) == 0 ? resolved : exact;
}

}  // namespace

std::string SystemIniPath(const SharedSettings& settings) {
  return PathIn(settings.systemFolder, settings.systemIniName);
}

bool HoldsSystemIni(const std::string& folder, const SharedSettings& settings) {
  return IsFile(PathIn(ToNativeSeparators(folder), settings.systemIniName));
}

std::string SystemFolderOf(const std::string& selPath) {
  return Folder(selPath);
}

IniFile OpenSystemIni(const SharedSettings& settings) {
  return IniFile(SystemIniPath(settings));
}

DateTime ReadIniDateTime(const IniFile& ini, const std::string& section, const std::string& key,
                         const DateTime& def) {
  auto text = ini.Read(section, key);
  if (!text) return def;
  return ParseDateTime(*text).value_or(def);
}

void WriteIniDateTime(IniFile& ini, const std::string& section, const std::string& key,
                      const DateTime& value) {
  ini.WriteString(section, key, FormatDateTime(value));
}

void LoadSystemIni(SharedSettings& s, const WizardState& wizard) {
  s.systemFolder = SystemFolderOf(wizard.selPath);
  s.groupName = kDefaultGroupName;
  const std::string iniPath = SystemIniPath(s);
  if (IsFile(iniPath)) {
    IniFile ini(iniPath);
    s.systemDatabase = ini.ReadString("system", "sysData", s.systemDatabase);
    s.mapDatabase = ini.ReadString("system", "mapData", s.mapDatabase);
    s.groupName = ini.ReadString("system", "grpName", kDefaultGroupName);
    s.lastReg = ini.ReadString("update", "LastReg", "");
    s.lastUpd = ini.ReadString("update", "LastUpd", "");
    s.updDate = ReadIniDateTime(ini, "update", "UpdDate", DateTime::Now());
  }
  s.updaterFolder = Folder(s.updaterFolder.empty() ? UpdaterProgramFolder() : s.updaterFolder);
  s.updateFolder = s.updaterFolder + "update/";
  s.stagingFolder = s.updaterFolder + "updtmp/";
  s.logFolder = s.updaterFolder + "updlog/";
  s.restoreFolder = s.updaterFolder + "restore/";
}

}  // namespace plq
