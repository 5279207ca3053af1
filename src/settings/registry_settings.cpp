/*
 * Finds usable installations by comparing what the machine registry says with what the disk holds.
 * ListInstalledSystems walks the sub-keys of one key, reads two paths of each through
 * ReadMachineString and keeps the ones whose paths pass the checks by stat.
 */
#include "settings/registry_settings.h"

#include <sys/stat.h>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace plq {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && stat(ToNativeSeparators(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(ToNativeSeparators(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::unique_ptr<RegistryStore> OpenMachineRegistry() {
  return OpenMachineRegistryStore();
}

std::string ReadMachineString(const std::string& key, const std::string& name) {
  std::unique_ptr<RegistryKey> opened = OpenMachineRegistry()->OpenKey(key, false);
  if (!opened) return {};
  return opened->ReadString(name).value_or(std::string());
}

std::vector<std::string> ListInstalledSystems(const std::string& keyPath) {
  std::vector<std::string> list;
  std::unique_ptr<RegistryStore> registry = OpenMachineRegistry();
  std::unique_ptr<RegistryKey> key = registry->OpenKey(keyPath, false);
  if (!key) return list;
  for (const std::string& name : key->SubKeys()) {
    const std::string subKey = keyPath + "\\" + name;
    const std::string sysPath = ReadMachineString(subKey, "sysPath");
    const std::string mapData = ReadMachineString(subKey, "mapData");
    // With sub-key "A", an existing folder "/x" and an existing file "/x/ibsys.fdb", the
    // upper-cased mapData contains "IBSYS." and the entry becomes "A=/x".
    if (IsFolder(sysPath) && IsFile(mapData) &&
        Utf8Upper(mapData).find("IBSYS.") != std::string::npos)
      list.push_back(name + "=" + sysPath);
  }
  return list;
}

}  // namespace plq
