#pragma once
// Stands in for the machine registry: one file "machine.reg" in the registry export text
// format, in the folder $PLQ_REGISTRY_DIR (default /var/lib/kalvora/registry).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plq {

// One key, opened for one operation. Key and value names compare without regard to case.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Values that are missing, or stored with the other type ("mistyped"), give nullopt.
  virtual std::optional<std::string> ReadString(const std::string& name) const = 0;
  virtual std::optional<std::uint32_t> ReadInteger(const std::string& name) const = 0;
  virtual bool ValueExists(const std::string& name) const = 0;
  // Sub-key names in case-insensitive alphabetical order.
  virtual std::vector<std::string> SubKeys() const = 0;
  // Writes go to the store at once (atomically, under an exclusive lock).
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  virtual void WriteInteger(const std::string& name, std::uint32_t value) = 0;
};

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // Key paths are relative to HKEY_LOCAL_MACHINE, e.g. "\Software\Kalvora\HR\PLQ".
  // Returns null when the key cannot be opened (missing, or the store is unreadable);
  // with create = true a missing key is created (null when the store is not writable).
  virtual std::unique_ptr<RegistryKey> OpenKey(const std::string& path, bool create) = 0;
  // The damaged lines met when the store was last read, as "file:line: why". Each costs only
  // itself: its value reads as missing, and writes keep the line as it stands.
  virtual std::vector<std::string> DamagedLines() const { return {}; }
};

// The store of this machine: the file in $PLQ_REGISTRY_DIR.
std::unique_ptr<RegistryStore> OpenMachineRegistryStore();
// The folder that holds machine.reg and machine.key.
std::string RegistryDir();

}  // namespace plq
