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

#include "platform/command_options.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/format_text.h"
#include "publish/publish_source.h"
#include "publish/texts.h"
#include "trust/signed_text.h"
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "uilib/formats.h"
#include "uilib/version_record.h"

namespace {

// A mistake on the command line: told with the hint to --help, exit status 2.
class UsageError : public plq::Error {
 public:
  // Being a separate type lets main catch it ahead of the std::exception handler; thrown as a
  // plain plq::Error, the same message would end with status 1 and no hint.
  explicit UsageError(const std::string& message) : Error(message) {}
};

// One line of standard input, without echo on a terminal.
std::string ReadPassphrase() {
  // With a pipe or a file as input there is no prompt and no terminal setting is touched, so
  // scripts can feed the passphrase.
  const bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::cerr << "Passphrase: " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    // Only a copy is changed; `saved` keeps the settings exactly as found, to be put back after
    // the read.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  // At end of input the line stays empty, which is then refused below like an empty passphrase.
  std::getline(std::cin, line);
  // The echo comes back before any check can throw, so a refused passphrase does not leave the
  // terminal silent.
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  // A line ending in CR LF would otherwise make the CR part of the passphrase: "secret\r" becomes
  // "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw plq::Error("No passphrase was given on standard input");
  return line;
}

// Writes a new file that must not exist: written under a temporary name, then linked to its
// name, which fails when the name is taken; there is no moment at which an existing file
// could be replaced.
void CreateExclusive(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary file lies in the same folder as the target because a hard link cannot cross file
  // systems. mkstemp replaces the six X characters in this buffer, so `temp` then holds the real
  // name.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw plq::OsError(errno, path);
  struct Cleanup {
    const std::string& temp;
    // Runs on success as well: after the link the file has two names, and removing the temporary
    // one leaves the target in place.
    ~Cleanup() { ::unlink(temp.c_str()); }
  } cleanup{temp};
  // The mode is set with fchmod, so the umask has no say in it, and before any content is written.
  // A short write counts as failure. The data is synced before the link, so the final name never
  // appears for a half-written file.
  const bool written = ::fchmod(fd, mode) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  // Saved at once, since close may change errno.
  const int error = errno;
  ::close(fd);
  if (!written) throw plq::OsError(error, path);
  // Unlike rename, link does not replace an existing name. A taken name gets its own message;
  // other causes are reported as system errors.
  if (::link(temp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) throw plq::Error(plq::Fmt(plq::texts::kFileExists, path));
    throw plq::OsError(errno, path);
  }
}

// The private file is created outside the try block: if its name is taken, the existing file is
// not removed. Once it is made, a failure of the public file removes it again. Giving the same
// name twice therefore fails on the second file and leaves neither.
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
  // Reading is bounded by the limit used for signed files. Public, root and signing keys all come
  // through here, so a missing one is reported in the same way.
  const std::optional<std::string> pem = plq::ReadWholeFile(file, plq::kSignedFileLimit);
  if (!pem) throw plq::Error(plq::Fmt(plq::texts::kNoKeyFile, file));
  return *pem;
}

int ValidDays(const std::string& text) {
  const int days = std::atoi(text.c_str());
  // Converting the number back must give the same text. "45" passes; "045", "+45" and "45d" all
  // become 45 and are refused because they differ from "45".
  if (days < 1 || std::to_string(days) != text)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPositive, "--valid-days", text));
  return days;
}

// A whole positive number for `option`.
std::uint64_t PositiveCount(const std::string& option, const std::string& value) {
  const std::uint64_t n = std::strtoull(value.c_str(), nullptr, 10);
  // The comparison with the text also catches what strtoull lets through: "-1" wraps to
  // 18446744073709551615, and a number too large is cut to that same value, so neither matches
  // what was typed. Zero is refused because the callers use it for "not given".
  if (n == 0 || std::to_string(n) != value)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPositive, option, value));
  return n;
}

// The options of every mode; which mode takes which is checked where they are read.
constexpr plq::OptionForm kOptions[] = {
    {"help", false, 'h'},
    {"keygen"},
    {"certify", true},
    {"out", true},
    {"keys-version", true},
    {"modules", true},
    {"source", true},
    {"version", true},
    {"requires", true},
    {"component", true},
    {"info", true},
    {"date", true},
    {"updater", true},
    {"regnum", true},
    {"key", true},
    {"keys", true},
    {"valid-days", true},
    {"sequence", true},
    {"rollout-hours", true},
    {"rollout-start", true},
    {"halt"},
    {"resume-rollout"},
    {"recall"},
    {"allow-unencrypted-key"},
};

// An option that this mode does not take.
[[noreturn]] void NotHere(const plq::GivenOption& option) {
  throw UsageError(plq::Fmt(plq::texts::kOptionNotHere, "--" + option.name));
}

// Whether the option `name` was given.
bool Has(const plq::ParsedArguments& args, const char* name) {
  for (const plq::GivenOption& o : args.options)
    if (o.name == name) return true;
  return false;
}

// The operands are the public key files to certify. A repeated option overrides the earlier one,
// and options of other modes are refused.
int Certify(const plq::ParsedArguments& args) {
  std::string rootFile, out;
  int days = 90;
  std::uint64_t version = 0;
  for (const plq::GivenOption& o : args.options) {
    if (o.name == "certify")
      rootFile = o.value;
    else if (o.name == "out")
      out = o.value;
    else if (o.name == "keys-version")
      version = PositiveCount("--keys-version", o.value);
    else if (o.name == "valid-days")
      days = ValidDays(o.value);
    else
      NotHere(o);
  }
  std::vector<std::string> keys;
  // All signing keys are read before the passphrase is asked, so a missing file is reported first.
  for (const std::string& file : args.operands) keys.push_back(ReadKeyFile(file));
  if (rootFile.empty() || out.empty() || keys.empty()) throw UsageError(plq::texts::kCertifyNeeds);
  // One reading of the clock serves as creation time, as base of the expiry and as the possible
  // first version, so the three agree.
  const std::time_t now = std::time(nullptr);
  // Known before the passphrase is asked: a version that is not greater fails at once.
  version = plq::NextKeyListVersion(out, version, now);
  const plq::SigningKey root(ReadKeyFile(rootFile), ReadPassphrase());
  // The long long factor keeps the product out of int range: 90 days give 7776000 seconds, but
  // from 24856 days on an int would overflow.
  plq::WriteFileAtomic(out, plq::CertifyKeys(keys, root, now, now + days * 86400ll, version), 0644);
  std::cout << plq::Fmt(plq::texts::kKeyListWritten, out, version) << "\n";
  return 0;
}

// "NAME=VALUE" split at the first "=".
std::pair<std::string, std::string> Pair(const std::string& option, const std::string& text) {
  // Only the first "=" separates, so the value may contain more: "core=a=b" gives "core" and
  // "a=b". "core=" is accepted with an empty value, while "=x" has no name and is refused.
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPair, option, text));
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// "--rollout-hours": hours, a fraction allowed ("0.5"), as seconds; at most ten years.
std::int64_t RolloutSeconds(const std::string& text) {
  char* end = nullptr;
  const double hours = std::strtod(text.c_str(), &end);
  // `end` must reach the end of the text, so "2h" fails. The negated comparison also refuses NaN,
  // which a plain "hours <= 0" would let pass. 87660 is 10 years of 365.25 days in hours, and
  // infinity fails against it.
  if (text.empty() || end != text.c_str() + text.size() || !(hours > 0) || hours > 87660)
    throw UsageError(plq::Fmt(plq::texts::kBadRolloutHours, text));
  // Rounds to the nearest second: "0.5" gives 1800 and "0.001" (3.6 seconds) gives 4.
  const auto seconds = static_cast<std::int64_t>(hours * 3600 + 0.5);
  // A tiny positive value can still round to nothing: "0.0001" is 0.36 seconds and becomes 0,
  // which in the options would mean no gradual rollout.
  if (seconds < 1) throw UsageError(plq::Fmt(plq::texts::kBadRolloutHours, text));
  return seconds;
}

// "--rollout-start": a UTC stamp "2027-01-04T06:00:00Z" or the program's local form
// "2027.01.04 06:00[:00]".
std::time_t RolloutStart(const std::string& text) {
  if (const std::optional<std::time_t> utc = plq::StampTime(text)) return *utc;
  const std::optional<plq::DateTime> local = plq::ParseDateTime(text);
  // The blank is required so that a date alone does not pass as midnight. The year limit keeps
  // local times clear of the start of the Unix epoch, because a start of 0 means "not given".
  if (!local || local->year < 1971 || text.find(' ') == std::string::npos)
    throw UsageError(plq::Fmt(plq::texts::kBadRolloutStart, text));
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2027.01.04 is stored as 127, 0 and 4.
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
  // Looks for the PEM label of an encrypted PKCS #8 key, so that standard input is read only when
  // a passphrase is needed.
  const bool encrypted = pem.find("ENCRYPTED PRIVATE KEY") != std::string::npos;
  key.emplace(pem, encrypted ? ReadPassphrase() : std::string(), allowUnencrypted);
}

// The rules a folder's manifest now carries, one line each.
void PrintRules(const plq::ModuleRules& rules) {
  for (const plq::ManifestRollout& r : rules.rollouts) {
    // The manifest holds the start as a UTC stamp; it is turned into a time here to be shown in
    // the program's own date form. A stamp that cannot be read is shown as time 0.
    const std::time_t start = plq::StampTime(r.start).value_or(0);
    // Seconds are divided as floating point, so 5400 is shown as one and a half hours and not as
    // 1.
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
int ChangeRules(const plq::ParsedArguments& args) {
  std::string source, version, keyFile;
  bool allowUnencrypted = false;
  int validDays = 45;
  std::uint64_t sequence = 0;
  // Stays empty until one of the three options is met. main calls this function only when at least
  // one is present, so it has a value when it is dereferenced after the loop.
  std::optional<plq::RuleChange> change;
  const std::vector<std::string>& modules = args.operands;
  for (const plq::GivenOption& o : args.options) {
    if (o.name == "halt" || o.name == "resume-rollout" || o.name == "recall") {
      const plq::RuleChange named = o.name == "halt"     ? plq::RuleChange::Halt
                                    : o.name == "recall" ? plq::RuleChange::Recall
                                                         : plq::RuleChange::Resume;
      // Only a different second change is an error; "--halt A --halt B" halts both modules, since
      // the names are operands.
      if (change && *change != named) throw UsageError(plq::texts::kOneRuleChange);
      change = named;
    } else if (o.name == "allow-unencrypted-key") {
      allowUnencrypted = true;
    } else if (o.name == "source") {
      source = o.value;
    } else if (o.name == "version") {
      version = o.value;
    } else if (o.name == "key") {
      keyFile = o.value;
    } else if (o.name == "valid-days") {
      validDays = ValidDays(o.value);
    } else if (o.name == "sequence") {
      sequence = PositiveCount("--sequence", o.value);
    } else {
      NotHere(o);
    }
  }
  if (source.empty() || version.empty() || keyFile.empty())
    throw UsageError(plq::texts::kRuleChangeNeeds);
  // An empty list has a meaning only for Resume, where it stands for every halted or recalled
  // module.
  if (*change != plq::RuleChange::Resume && modules.empty())
    throw UsageError(plq::texts::kRuleNeedsModules);
  std::optional<plq::SigningKey> key;
  // Comes after all checks of the command line, so nobody types a passphrase for a call that is
  // bound to be refused.
  LoadSigningKey(key, keyFile, allowUnencrypted);
  const plq::ModuleRules rules = plq::ChangeModuleRules(source, version, *change, modules, *key,
                                                        std::time(nullptr), validDays, sequence);
  std::cout << plq::Fmt(plq::texts::kRulesWritten,
                        (std::filesystem::path(source) / version).string())
            << "\n";
  // Shows the complete rules returned, including those for modules not named in this call.
  PrintRules(rules);
  return 0;
}

int Publish(const plq::ParsedArguments& args) {
  plq::PublishOptions o;
  // Taken once, so the default dates, the manifest's creation time and a rollout start left at 0
  // share the same moment.
  o.now = std::time(nullptr);
  std::string keyFile;
  bool allowUnencrypted = false;
  if (!args.operands.empty())
    throw UsageError(plq::Fmt(plq::texts::kUnexpectedOperand, args.operands.front()));
  for (const plq::GivenOption& given : args.options) {
    const std::string option = "--" + given.name;
    const std::string& value = given.value;
    if (given.name == "allow-unencrypted-key") {
      allowUnencrypted = true;
    } else if (given.name == "modules") {
      o.modulesFolder = value;
    } else if (given.name == "source") {
      o.sourceFolder = value;
    } else if (given.name == "version") {
      o.version = value;
    } else if (given.name == "requires") {
      o.requiredVersion = value;
    } else if (given.name == "component") {
      // insert keeps the first entry for a name: after "--component a=1 --component a=2" the code
      // is "1". The plain string options behave the other way round, the last one winning. Infos
      // and dates follow the same rule as components.
      o.components.insert(Pair(option, value));
    } else if (given.name == "info") {
      o.infos.insert(Pair(option, value));
    } else if (given.name == "date") {
      o.dates.insert(Pair(option, value));
    } else if (given.name == "updater") {
      o.updaterProgram = value;
    } else if (given.name == "regnum") {
      // A list and not a map, so order and repeated names reach PublishSource as given.
      o.installationPackages.push_back(Pair(option, value));
    } else if (given.name == "key") {
      keyFile = value;
    } else if (given.name == "keys") {
      o.keyList = value;
    } else if (given.name == "valid-days") {
      o.validDays = ValidDays(value);
    } else if (given.name == "sequence") {
      o.sequence = PositiveCount(option, value);
    } else if (given.name == "rollout-hours") {
      o.rolloutSeconds = RolloutSeconds(value);
    } else if (given.name == "rollout-start") {
      o.rolloutStart = RolloutStart(value);
    } else {
      NotHere(given);
    }
  }
  if (o.modulesFolder.empty() || o.sourceFolder.empty() || o.version.empty())
    throw UsageError(plq::texts::kNeedsFolders);
  // Both fields use 0 for "not given", so this finds a start without a duration. The next check
  // refuses a rollout without a key, since the rules live in the signed manifest.
  if (o.rolloutStart != 0 && o.rolloutSeconds == 0) throw UsageError(plq::texts::kStartNeedsHours);
  if (o.rolloutSeconds != 0 && keyFile.empty()) throw UsageError(plq::texts::kRulesNeedKey);
  std::optional<plq::SigningKey> key;
  if (!keyFile.empty()) {
    // A key left unencrypted needs the explicit option, and then no passphrase.
    LoadSigningKey(key, keyFile, allowUnencrypted);
    // PublishOptions only borrows the key. It points into the optional declared outside this
    // block, which outlives the PublishSource call.
    o.key = &*key;
  }
  const std::string folder = plq::PublishSource(o);
  std::cout << plq::Fmt(plq::texts::kFolderWritten, folder)
            << (key ? plq::texts::kFolderSigned : "") << "\n";
  if (key) {
    // PublishSource returns just the folder, so the rules are read back from the manifest it
    // wrote. That way the output also includes rules carried over from the previous manifest.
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
    // A call without arguments prints the usage like --help, but to standard output with the
    // status of a usage error, so a script does not take it for success.
    if (args.empty()) {
      std::cout << plq::texts::kPublishUsage;
      return 2;
    }
    // "--version" alone is the tool's own version, as with every tool; with a value it names
    // the version folder of a publication, as vendor scripts have always written it.
    if (args.size() == 1 && args[0] == "--version") {
      std::cout << "plq-publish " << plq::ProgramVersionText() << "\n";
      return 0;
    }
    // The option table says that --version needs a value, so the lone form had to be handled
    // before this call.
    const plq::ParsedArguments parsed = plq::ParseOptions(args, kOptions);
    // Help wins over every mode, but only once the whole command line has parsed.
    if (Has(parsed, "help")) {
      std::cout << plq::texts::kPublishUsage;
      return 0;
    }
    // The mode is chosen by the first match in this order, and a second mode option is then
    // refused by the chosen one: --certify with --halt goes to Certify, which calls NotHere for
    // "halt".
    if (Has(parsed, "certify")) return Certify(parsed);
    if (Has(parsed, "halt") || Has(parsed, "resume-rollout") || Has(parsed, "recall"))
      return ChangeRules(parsed);
    if (Has(parsed, "keygen")) {
      for (const plq::GivenOption& o : parsed.options)
        if (o.name != "keygen") NotHere(o);
      if (parsed.operands.size() != 2) throw UsageError(plq::texts::kKeygenFiles);
      return Keygen(parsed.operands[0], parsed.operands[1]);
    }
    // Publication has no option of its own; whatever matched no mode above ends here and is
    // checked for the three required options.
    return Publish(parsed);
  } catch (const plq::OptionError& e) {
    std::cerr << "plq-publish: " << e.what() << "\n" << plq::texts::kPublishSeeHelp << "\n";
    return 2;
  } catch (const UsageError& e) {
    std::cerr << "plq-publish: " << e.what() << "\n" << plq::texts::kPublishSeeHelp << "\n";
    return 2;
  } catch (const std::exception& e) {
    // Failures of the work itself, such as a missing key file or a taken file name, end here with
    // status 1 and without the hint, as the command line was well formed.
    std::cerr << "plq-publish: " << plq::MessageOf(e) << "\n";
    return 1;
  }
}
