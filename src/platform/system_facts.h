#pragma once
// Facts about the machine that holds the installation's database: its system's name, its
// names on the network, and the disk under the database file. Queries never fail: what
// cannot be had comes back empty.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plq {

// The names of a machine; empty fields when they cannot be had.
struct MachineNames {
  std::string osName;        // e.g. "Debian GNU/Linux 12 (bookworm)"
  std::string computerName;  // the host name without its domain
  std::string domainName;    // the DNS domain; empty when there is none
};

// The partition and the disk that hold a file.
struct DiskInfo {
  std::string partitionId;  // the partition's device name, e.g. "sda2" (or the disk's)
  std::string model;        // the disk's model; empty when the disk does not tell it
  std::string serial;       // the disk's serial number; empty when the disk does not tell it
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  // The names of the target machine (empty target: this machine). Another machine's facts
  // cannot be had here: all fields come back empty.
  virtual MachineNames ReadMachineNames(const std::string& target) = 0;
  // The disk under path on the target machine; nullopt when it cannot be found.
  virtual std::optional<DiskInfo> LocateDisk(const std::string& target,
                                             const std::string& path) = 0;
};

// This machine's facts from os-release, the host name and the kernel's block-device tree.
// root is put before "/etc" and "/sys" (tests give a folder that imitates them).
std::unique_ptr<SystemFacts> MakeSystemFacts(std::string root = "");

// PRETTY_NAME of an os-release file's text, unquoted; empty when it has none.
std::string OsReleaseName(std::string_view osRelease);

// Whether target names the machine called hostName: empty, "localhost", "127.0.0.1", "::1",
// or the host name with or without its domain (letter case ignored; a "/port" suffix too).
bool IsLocalTarget(std::string_view target, std::string_view hostName);

}  // namespace plq
