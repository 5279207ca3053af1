#pragma once
// The machine registry as the updater uses it: the product key with one sub-key per installed
// system, and the updater's own sub-key "PLQ".
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_store.h"

namespace plq {

// The product key: one sub-key per installed system, written by the product's installation.
inline constexpr char kProductKey[] = "\\Software\\Kalvora\\HR";
// The updater's own sub-key, the only one it writes.
inline constexpr char kUpdaterKey[] = "\\Software\\Kalvora\\HR\\PLQ";

// The machine registry (HKEY_LOCAL_MACHINE of this machine's store).
std::unique_ptr<RegistryStore> OpenMachineRegistry();

// The string value `name` of `key`; empty when the key cannot be opened or the value is
// missing (or is not a string).
std::string ReadMachineString(const std::string& key, const std::string& name);

// One "name=folder" entry per usable installation under `keyPath`, in the registry's order:
// its "sysPath" is an existing folder, its "mapData" an existing file whose upper-cased name
// contains "IBSYS.". Empty when the key cannot be opened.
std::vector<std::string> ListInstalledSystems(const std::string& keyPath);

}  // namespace plq
