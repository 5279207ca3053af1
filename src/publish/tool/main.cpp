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
#include "trust/signing.h"
#include "trust/source_manifest.h"
#include "uilib/version_record.h"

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

// The options of every mode; which mode takes which is checked where they are read.
constexpr plq::OptionSpec kOptions[] = {
    {"help", false, 'h'}, {"keygen"},         {"certify", true},
    {"out", true},        {"modules", true},  {"source", true},
    {"version", true},    {"requires", true}, {"component", true},
    {"info", true},       {"date", true},     {"updater", true},
    {"regnum", true},     {"key", true},      {"keys", true},
    {"valid-days", true}, {"sequence", true}, {"allow-unencrypted-key"},
};

// An option that this mode does not take.
[[noreturn]] void NotHere(const plq::GivenOption& option) {
  throw UsageError(plq::Fmt(plq::texts::kOptionNotHere, "--" + option.name));
}

int Certify(const plq::ParsedArguments& args) {
  std::string rootFile, out;
  int days = 90;
  for (const plq::GivenOption& o : args.options) {
    if (o.name == "certify")
      rootFile = o.value;
    else if (o.name == "out")
      out = o.value;
    else if (o.name == "valid-days")
      days = ValidDays(o.value);
    else
      NotHere(o);
  }
  std::vector<std::string> keys;
  for (const std::string& file : args.operands) keys.push_back(ReadKeyFile(file));
  if (rootFile.empty() || out.empty() || keys.empty()) throw UsageError(plq::texts::kCertifyNeeds);
  const plq::SigningKey root(ReadKeyFile(rootFile), ReadPassphrase());
  const std::time_t now = std::time(nullptr);
  plq::WriteFileAtomic(out, plq::CertifyKeys(keys, root, now, now + days * 86400ll), 0644);
  std::cout << plq::Fmt(plq::texts::kKeyListWritten, out) << "\n";
  return 0;
}

// "NAME=VALUE" split at the first "=".
std::pair<std::string, std::string> Pair(const std::string& option, const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError(plq::Fmt(plq::texts::kNeedsPair, option, text));
  return {text.substr(0, eq), text.substr(eq + 1)};
}

int Publish(const plq::ParsedArguments& args) {
  plq::PublishOptions o;
  o.now = std::time(nullptr);
  std::string keyFile;
  bool allowUnencrypted = false;
  if (!args.operands.empty())
    throw UsageError(plq::Fmt(plq::texts::kUnexpectedOperand, args.operands.front()));
  for (const plq::GivenOption& given : args.options) {
    const std::string& option = "--" + given.name;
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
      o.components.insert(Pair(option, value));
    } else if (given.name == "info") {
      o.infos.insert(Pair(option, value));
    } else if (given.name == "date") {
      o.dates.insert(Pair(option, value));
    } else if (given.name == "updater") {
      o.updaterProgram = value;
    } else if (given.name == "regnum") {
      o.installationPackages.push_back(Pair(option, value));
    } else if (given.name == "key") {
      keyFile = value;
    } else if (given.name == "keys") {
      o.keyList = value;
    } else if (given.name == "valid-days") {
      o.validDays = ValidDays(value);
    } else if (given.name == "sequence") {
      o.sequence = std::strtoull(value.c_str(), nullptr, 10);
      if (o.sequence == 0 || std::to_string(o.sequence) != value)
        throw UsageError(plq::Fmt(plq::texts::kNeedsPositive, "--sequence", value));
    } else {
      NotHere(given);
    }
  }
  if (o.modulesFolder.empty() || o.sourceFolder.empty() || o.version.empty())
    throw UsageError(plq::texts::kNeedsFolders);
  std::optional<plq::SigningKey> key;
  if (!keyFile.empty()) {
    const std::string pem = ReadKeyFile(keyFile);
    // A key left unencrypted needs the explicit option, and then no passphrase.
    const bool encrypted = pem.find("ENCRYPTED PRIVATE KEY") != std::string::npos;
    key.emplace(pem, encrypted ? ReadPassphrase() : std::string(), allowUnencrypted);
    o.key = &*key;
  }
  const std::string folder = plq::PublishSource(o);
  std::cout << plq::Fmt(plq::texts::kFolderWritten, folder)
            << (key ? plq::texts::kFolderSigned : "") << "\n";
  return 0;
}

// Whether the option `name` was given.
bool Has(const plq::ParsedArguments& args, const char* name) {
  for (const plq::GivenOption& o : args.options)
    if (o.name == name) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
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
    const plq::ParsedArguments parsed = plq::ParseOptions(args, kOptions);
    if (Has(parsed, "help")) {
      std::cout << plq::texts::kPublishUsage;
      return 0;
    }
    if (Has(parsed, "certify")) return Certify(parsed);
    if (Has(parsed, "keygen")) {
      for (const plq::GivenOption& o : parsed.options)
        if (o.name != "keygen") NotHere(o);
      if (parsed.operands.size() != 2) throw UsageError(plq::texts::kKeygenFiles);
      return Keygen(parsed.operands[0], parsed.operands[1]);
    }
    return Publish(parsed);
  } catch (const plq::OptionError& e) {
    std::cerr << "plq-publish: " << e.what() << "\n" << plq::texts::kPublishSeeHelp << "\n";
    return 2;
  } catch (const UsageError& e) {
    std::cerr << "plq-publish: " << e.what() << "\n" << plq::texts::kPublishSeeHelp << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "plq-publish: " << plq::MessageOf(e) << "\n";
    return 1;
  }
}
