/*
 * Answers where the updater's program lies and moves the wizard's start values between the updater
 * INI and UpdaterIniValues. The folder and the INI path are both derived from UpdaterProgramPath
 * at each call, so a path set by SetUpdaterProgramPath moves the two together for later calls.
 */
#include "settings/updater_program.h"

#include <mutex>

#include "uilib/file_util.h"

namespace plq {
namespace {

// Guards programOverride, which is handed out as a copy so that no caller reads it outside the
// lock.
std::mutex overrideMutex;
std::string programOverride;

constexpr char kSection[] = "system";

}  // namespace

std::string UpdaterProgramPath() {
  {
    std::lock_guard lock(overrideMutex);
    if (!programOverride.empty()) return programOverride;
  }
  return ProgramFileName();
}

void SetUpdaterProgramPath(const std::string& path) {
  std::lock_guard lock(overrideMutex);
  programOverride = path;
}

std::string UpdaterProgramFolder() {
  const std::string program = UpdaterProgramPath();
  size_t slash = program.rfind('/');
  // "/opt/plq/updater" gives "/opt/plq/"; a bare name without a slash gives the current folder.
  return slash == std::string::npos ? std::string("./") : program.substr(0, slash + 1);
}

std::string UpdaterIniPath() {
  return UpdaterProgramPath() + ".ini";
}

IniFile OpenUpdaterIni() {
  return IniFile(UpdaterIniPath());
}

UpdaterIniValues ReadUpdaterIniValues(const IniFile& ini, const std::string& selPathNow,
                                      const std::string& srcPathNow) {
  UpdaterIniValues values;
  values.sysPath = ini.ReadString(kSection, "sysPath", selPathNow);
  values.useNet = ini.ReadBool(kSection, "UseNet", true);
  values.transferType = ini.ReadString(kSection, "pType", "HTTP");
  values.source = ini.ReadString(kSection, "Source", srcPathNow);
  return values;
}

void WriteUpdaterIniValues(IniFile& ini, const UpdaterIniValues& values) {
  ini.WriteString(kSection, "sysPath", values.sysPath);
  ini.WriteBool(kSection, "UseNet", values.useNet);
  ini.WriteString(kSection, "pType", values.transferType);
  ini.WriteString(kSection, "Source", values.source);
}

}  // namespace plq
