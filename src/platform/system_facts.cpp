/*
 * Answers which names this machine has and which disk holds a path, reading the system afresh for
 * each query; the only state kept is the root prefix. Both queries first compare the target with
 * this host's name and come back empty when it names another machine. The names then come from the
 * host name, the resolver and os-release. The disk comes from the path's device number, followed
 * through the kernel's /sys tree to a partition and from there to its disk.
 */
#include "platform/system_facts.h"

#include <netdb.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"

namespace plq {
namespace {

namespace fs = std::filesystem;

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// A small text file's content; nullopt when it cannot be read.
std::optional<std::string> ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file gives an empty string, not nullopt: inserting nothing marks text as failed, not
  // in.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string HostName() {
  // The array starts zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when it fills the buffer.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The fully qualified name of this host: the host name when it has a dot, otherwise the
// resolver's canonical name for it.
std::string FullHostName(const std::string& host) {
  if (host.find('.') != std::string::npos || host.empty()) return host;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return host;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);
  return found && found->ai_canonname ? found->ai_canonname : host;
}

class LocalSystemFacts : public SystemFacts {
 public:
  explicit LocalSystemFacts(std::string root) : root_(std::move(root)) {}

  MachineNames ReadMachineNames(const std::string& target) override {
    MachineNames names;
    const std::string host = HostName();
    if (!IsLocalTarget(target, FullHostName(host))) return names;
    auto release = ReadText(root_ + "/etc/os-release");
    if (!release) release = ReadText(root_ + "/usr/lib/os-release");
    if (release) names.osName = OsReleaseName(*release);
    const std::string full = FullHostName(host);
    const auto dot = full.find('.');
    // With host "pc1" and full name "pc1.lan" this gives computer "pc1" and domain "lan"; without
    // a dot substr takes the whole host name.
    names.computerName = host.substr(0, host.find('.'));
    if (dot != std::string::npos) names.domainName = full.substr(dot + 1);
    return names;
  }

  std::optional<DiskInfo> LocateDisk(const std::string& target, const std::string& path) override {
    if (path.empty() || !IsLocalTarget(target, FullHostName(HostName()))) return std::nullopt;
    struct stat st {};
    // The path is looked up as given, without root_; only the /sys lookup below goes under the
    // prefix.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    std::error_code ec;
    const fs::path link = root_ + "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                          std::to_string(minor(st.st_dev));
    // Resolving the link gives the real device folder, e.g. "8:2" leads to a folder ending in
    // "block/sda/sda2", whose parent "sda" is the disk.
    const fs::path device = fs::canonical(link, ec);
    if (ec) return std::nullopt;  // not a block device (a network or memory file system)
    // A partition's folder lies inside its disk's folder and has a "partition" file.
    const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    DiskInfo info;
    info.partitionId = device.filename().string();
    info.model = Trim(ReadText(disk / "device" / "model").value_or(""));
    // The second place is tried only when the first file cannot be read.
    for (const fs::path& file : {disk / "device" / "serial", disk / "serial"}) {
      if (auto serial = ReadText(file)) {
        info.serial = Trim(*serial);
        break;
      }
    }
    return info;
  }

 private:
  std::string root_;
};

}  // namespace

std::unique_ptr<SystemFacts> MakeSystemFacts(std::string root) {
  return std::make_unique<LocalSystemFacts>(std::move(root));
}

std::string OsReleaseName(std::string_view osRelease) {
  std::istringstream lines{std::string(osRelease)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view rest(line);
    if (!rest.starts_with("PRETTY_NAME=")) continue;
    std::string value = Trim(rest.substr(12));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it kept, so \$ becomes $; a backslash at
      // the very end stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    return unescaped;
  }
  return {};
}

bool IsLocalTarget(std::string_view target, std::string_view hostName) {
  // "PC1/3050" becomes "PC1", which matches host "pc1.lan" by its short name below; "/3050"
  // becomes empty and so counts as local.
  target = target.substr(0, target.find('/'));
  if (target.empty() || EqualsNoCase(target, "localhost") || target == "127.0.0.1" ||
      target == "::1")
    return true;
  return !hostName.empty() && (EqualsNoCase(target, hostName) ||
                               EqualsNoCase(target, hostName.substr(0, hostName.find('.'))));
}

}  // namespace plq
