// plq-publish: the vendor's tool that writes a ready update source version folder, signs it,
// and makes the signing key pair.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "publish/publish_source.h"
#include "publish/texts.h"
#include "trust/signed_text.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "uilib/formats.h"

namespace {

// A mistake on the command line: told with the hint to --help, exit status 2.
class UsageError : public plq::Error {
 public:
  explicit UsageError(const std::string& message) : Error(message) {}
};

// One line of standard input, without echo on a terminal.
std::string ReadPassphrase() {
  const bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::cerr << "Passphrase: " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw plq::Error("No passphrase was given on standard input");
  return line;
}

// Writes a new file that must not exist: written under a temporary name, then linked to its
// name, which fails when the name is taken; there is no moment at which an existing file
// could be replaced.
void CreateExclusive(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw plq::OsError(errno, path);
  struct Cleanup {
    const std::string& temp;
    ~Cleanup() { ::unlink(temp.c_str()); }
  } cleanup{temp};
  const bool written = ::fchmod(fd, mode) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written) throw plq::OsError(error, path);
  if (::link(temp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) throw plq::Error(plq::Fmt(plq::texts::kFileExists, path));
    throw plq::OsError(errno, path);
  }
}

int Keygen(const std::string& privateFile, const std::string& publicFile) {
  const plq::KeyPairPem pair = plq::GenerateSigningKey(ReadPassphrase());
  CreateExclusive(privateFile, pair.privatePem, 0600);
  try {
    CreateExclusive(publicFile, pair.publicPem, 0644);
  } catch (...) {
    ::unlink(privateFile.c_str());  // the pair is made whole or not at all
    throw;
  }
  std::cout << plq::Fmt(plq::texts::kKeysWritten, privateFile, publicFile) << "\n";
  return 0;
}

std::string ReadKeyFile(const std::string& file) {
  const std::optional<std::string> pem = plq::ReadWholeFile(file, plq::kSignedFileLimit);
  if (!pem) throw plq::Error(plq::Fmt(plq::texts::kNoKeyFile, file));
  return *pem;
}

int ValidDays(const std::string& text) {
  const int days = std::atoi(text.c_str());
  if (days < 1 || std::to_string(days) != text)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPositive, "--valid-days", text));
  return days;
}

// A whole positive number for `option`.
std::uint64_t PositiveCount(const std::string& option, const std::string& value) {
  const std::uint64_t n = std::strtoull(value.c_str(), nullptr, 10);
  if (n == 0 || std::to_string(n) != value)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPositive, option, value));
  return n;
}

int Certify(const std::vector<std::string>& args) {
  std::string rootFile, out;
  int days = 90;
  std::uint64_t version = 0;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--certify" || option == "--out" || option == "--valid-days" ||
        option == "--keys-version") {
      if (i + 1 >= args.size()) throw UsageError(plq::Fmt(plq::texts::kNeedsValue, option));
      const std::string& value = args[++i];
      if (option == "--certify")
        rootFile = value;
      else if (option == "--out")
        out = value;
      else if (option == "--keys-version")
        version = PositiveCount(option, value);
      else
        days = ValidDays(value);
    } else {
      keys.push_back(ReadKeyFile(option));
    }
  }
  if (rootFile.empty() || out.empty() || keys.empty()) throw UsageError(plq::texts::kCertifyNeeds);
  const std::time_t now = std::time(nullptr);
  // Known before the passphrase is asked: a version that is not greater fails at once.
  version = plq::NextKeyListVersion(out, version, now);
  const plq::SigningKey root(ReadKeyFile(rootFile), ReadPassphrase());
  plq::WriteFileAtomic(out, plq::CertifyKeys(keys, root, now, now + days * 86400ll, version), 0644);
  std::cout << plq::Fmt(plq::texts::kKeyListWritten, out, version) << "\n";
  return 0;
}

// "NAME=VALUE" split at the first "=".
std::pair<std::string, std::string> Pair(const std::string& option, const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPair, option, text));
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// "--rollout-hours": hours, a fraction allowed ("0.5"), as seconds; at most ten years.
std::int64_t RolloutSeconds(const std::string& text) {
  char* end = nullptr;
  const double hours = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(hours > 0) || hours > 87660)
    throw UsageError(plq::Fmt(plq::texts::kBadRolloutHours, text));
  const auto seconds = static_cast<std::int64_t>(hours * 3600 + 0.5);
  if (seconds < 1) throw UsageError(plq::Fmt(plq::texts::kBadRolloutHours, text));
  return seconds;
}

// "--rollout-start": a UTC stamp "2027-01-04T06:00:00Z" or the program's local form
// "2027.01.04 06:00[:00]".
std::time_t RolloutStart(const std::string& text) {
  if (const std::optional<std::time_t> utc = plq::StampTime(text)) return *utc;
  const std::optional<plq::DateTime> local = plq::ParseDateTime(text);
  if (!local || local->year < 1971 || text.find(' ') == std::string::npos)
    throw UsageError(plq::Fmt(plq::texts::kBadRolloutStart, text));
  std::tm tm{};
  tm.tm_year = local->year - 1900;
  tm.tm_mon = local->month - 1;
  tm.tm_mday = local->day;
  tm.tm_hour = local->hour;
  tm.tm_min = local->minute;
  tm.tm_sec = local->second;
  tm.tm_isdst = -1;  // the zone's rule for that day
  return std::mktime(&tm);
}

// The signing key of `keyFile`: an encrypted one with the passphrase from standard input, an
// unencrypted one only when allowed.
void LoadSigningKey(std::optional<plq::SigningKey>& key, const std::string& keyFile,
                    bool allowUnencrypted) {
  const std::string pem = ReadKeyFile(keyFile);
  const bool encrypted = pem.find("ENCRYPTED PRIVATE KEY") != std::string::npos;
  key.emplace(pem, encrypted ? ReadPassphrase() : std::string(), allowUnencrypted);
}

// The rules a folder's manifest now carries, one line each.
void PrintRules(const plq::ModuleRules& rules) {
  for (const plq::ManifestRollout& r : rules.rollouts) {
    const std::time_t start = plq::StampTime(r.start).value_or(0);
    std::cout << plq::Fmt(plq::texts::kRuleRollout, r.module,
                          plq::FormatDateTime(plq::DateTime::FromUnix(start)),
                          plq::FormatDecimal(static_cast<double>(r.seconds) / 3600, 2))
              << "\n";
  }
  for (const std::string& m : rules.halted)
    std::cout << plq::Fmt(plq::texts::kRuleHalted, m) << "\n";
  for (const std::string& m : rules.recalled)
    std::cout << plq::Fmt(plq::texts::kRuleRecalled, m) << "\n";
}

// --halt, --resume-rollout, --recall: the modules named after the option, the folder and the
// key as for a publication.
int ChangeRules(const std::vector<std::string>& args) {
  std::string source, version, keyFile;
  bool allowUnencrypted = false;
  int validDays = 45;
  std::uint64_t sequence = 0;
  std::optional<plq::RuleChange> change;
  std::vector<std::string> modules;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--halt" || option == "--resume-rollout" || option == "--recall") {
      const plq::RuleChange named = option == "--halt"     ? plq::RuleChange::Halt
                                    : option == "--recall" ? plq::RuleChange::Recall
                                                           : plq::RuleChange::Resume;
      if (change && *change != named) throw UsageError(plq::texts::kOneRuleChange);
      change = named;
      while (i + 1 < args.size() && !args[i + 1].starts_with("--")) modules.push_back(args[++i]);
      continue;
    }
    if (option == "--allow-unencrypted-key") {
      allowUnencrypted = true;
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError(plq::Fmt(plq::texts::kNeedsValue, option));
    const std::string& value = args[++i];
    if (option == "--source")
      source = value;
    else if (option == "--version")
      version = value;
    else if (option == "--key")
      keyFile = value;
    else if (option == "--valid-days")
      validDays = ValidDays(value);
    else if (option == "--sequence")
      sequence = PositiveCount("--sequence", value);
    else
      throw UsageError(plq::Fmt(plq::texts::kUnknownOption, option));
  }
  if (source.empty() || version.empty() || keyFile.empty())
    throw UsageError(plq::texts::kRuleChangeNeeds);
  if (*change != plq::RuleChange::Resume && modules.empty())
    throw UsageError(plq::texts::kRuleNeedsModules);
  std::optional<plq::SigningKey> key;
  LoadSigningKey(key, keyFile, allowUnencrypted);
  const plq::ModuleRules rules = plq::ChangeModuleRules(source, version, *change, modules, *key,
                                                        std::time(nullptr), validDays, sequence);
  std::cout << plq::Fmt(plq::texts::kRulesWritten,
                        (std::filesystem::path(source) / version).string())
            << "\n";
  PrintRules(rules);
  return 0;
}

int Publish(const std::vector<std::string>& args) {
  plq::PublishOptions o;
  o.now = std::time(nullptr);
  std::string keyFile;
  bool allowUnencrypted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--allow-unencrypted-key") {
      allowUnencrypted = true;
      continue;
    }
    if (i + 1 >= args.size()) throw UsageError(plq::Fmt(plq::texts::kNeedsValue, option));
    const std::string& value = args[++i];
    if (option == "--modules") {
      o.modulesFolder = value;
    } else if (option == "--source") {
      o.sourceFolder = value;
    } else if (option == "--version") {
      o.version = value;
    } else if (option == "--requires") {
      o.requiredVersion = value;
    } else if (option == "--component") {
      o.components.insert(Pair(option, value));
    } else if (option == "--info") {
      o.infos.insert(Pair(option, value));
    } else if (option == "--date") {
      o.dates.insert(Pair(option, value));
    } else if (option == "--updater") {
      o.updaterProgram = value;
    } else if (option == "--regnum") {
      o.installationPackages.push_back(Pair(option, value));
    } else if (option == "--key") {
      keyFile = value;
    } else if (option == "--keys") {
      o.keyList = value;
    } else if (option == "--valid-days") {
      o.validDays = ValidDays(value);
    } else if (option == "--sequence") {
      o.sequence = PositiveCount(option, value);
    } else if (option == "--rollout-hours") {
      o.rolloutSeconds = RolloutSeconds(value);
    } else if (option == "--rollout-start") {
      o.rolloutStart = RolloutStart(value);
    } else {
      throw UsageError(plq::Fmt(plq::texts::kUnknownOption, option));
    }
  }
  if (o.modulesFolder.empty() || o.sourceFolder.empty() || o.version.empty())
    throw UsageError(plq::texts::kNeedsFolders);
  if (o.rolloutStart != 0 && o.rolloutSeconds == 0) throw UsageError(plq::texts::kStartNeedsHours);
  if (o.rolloutSeconds != 0 && keyFile.empty()) throw UsageError(plq::texts::kRulesNeedKey);
  std::optional<plq::SigningKey> key;
  if (!keyFile.empty()) {
    // A key left unencrypted needs the explicit option, and then no passphrase.
    LoadSigningKey(key, keyFile, allowUnencrypted);
    o.key = &*key;
  }
  const std::string folder = plq::PublishSource(o);
  std::cout << plq::Fmt(plq::texts::kFolderWritten, folder)
            << (key ? plq::texts::kFolderSigned : "") << "\n";
  if (key) {
    const std::optional<std::string> manifest =
        plq::ReadWholeFile(folder + plq::kManifestName, plq::kSignedFileLimit);
    if (manifest) PrintRules(plq::UncheckedManifest(*manifest));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::cout << plq::texts::kPublishUsage;
      return args.empty() ? 2 : 0;
    }
    if (args[0] == "--certify") return Certify(args);
    for (const std::string& arg : args)
      if (arg == "--halt" || arg == "--resume-rollout" || arg == "--recall")
        return ChangeRules(args);
    if (args[0] == "--keygen") {
      if (args.size() != 3) throw UsageError(plq::texts::kKeygenFiles);
      return Keygen(args[1], args[2]);
    }
    return Publish(args);
  } catch (const UsageError& e) {
    std::cerr << "plq-publish: " << e.what() << "\n" << plq::texts::kPublishSeeHelp << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "plq-publish: " << plq::MessageOf(e) << "\n";
    return 1;
  }
}
