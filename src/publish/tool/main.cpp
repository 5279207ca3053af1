// plq-publish: the vendor's tool that writes a ready update source version folder, signs it,
// and makes the signing key pair.
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/signing.h"
#include "publish/publish_source.h"

namespace {

constexpr const char* kUsage = R"(usage:
  plq-publish --keygen PRIVATE.pem PUBLIC.pem
      Makes an Ed25519 key pair. The private key is written encrypted under a passphrase
      read from standard input (one line); existing files are never overwritten.
  plq-publish --modules FOLDER --source FOLDER --version VERSION [options]
      Writes the version folder SOURCE/VERSION from the module folders in FOLDER (each
      named as its module, holding its files and its update.cmd).
      --requires VERSION      the updater version the catalogue requires
      --component NAME=CODE   a module's component code (default "*")
      --info NAME=TEXT        a module's info line (default its name)
      --date NAME=DATE        a module's date, yyyy.mm.dd (default today)
      --updater PROGRAM       packs the updater's new program into plq.mod
      --regnum NAME=FOLDER    packs FOLDER's files into regnum/NAME.mod
      --key PRIVATE.pem       signs the folder (update.sig); the passphrase is read from
                              standard input (one line)
)";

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

int Keygen(const std::string& privateFile, const std::string& publicFile) {
  for (const std::string& file : {privateFile, publicFile})
    if (std::filesystem::exists(file)) throw plq::Error("The file exists already: " + file);
  const plq::KeyPairPem pair = plq::GenerateSigningKey(ReadPassphrase());
  plq::WriteFileAtomic(privateFile, pair.privatePem, 0600);
  plq::WriteFileAtomic(publicFile, pair.publicPem, 0644);
  std::cout << "Private key (encrypted): " << privateFile << "\nPublic key: " << publicFile << "\n";
  return 0;
}

// "NAME=VALUE" split at the first "=".
std::pair<std::string, std::string> Pair(const std::string& option, const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw plq::Error(option + " takes NAME=VALUE, not \"" + text + "\"");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

int Publish(const std::vector<std::string>& args) {
  plq::PublishOptions o;
  o.now = std::time(nullptr);
  std::string keyFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) throw plq::Error(option + " needs a value");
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
    } else {
      throw plq::Error("Unknown option: " + option);
    }
  }
  if (o.modulesFolder.empty() || o.sourceFolder.empty() || o.version.empty())
    throw plq::Error("--modules, --source and --version are needed");
  std::optional<plq::SigningKey> key;
  if (!keyFile.empty()) {
    const std::optional<std::string> pem = plq::ReadWholeFile(keyFile);
    if (!pem) throw plq::Error("The key file does not exist: " + keyFile);
    key.emplace(*pem, ReadPassphrase());
    o.key = &*key;
  }
  const std::string folder = plq::PublishSource(o);
  std::cout << "Version folder written: " << folder << (key ? " (signed)" : "") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::cout << kUsage;
      return args.empty() ? 2 : 0;
    }
    if (args[0] == "--keygen") {
      if (args.size() != 3) throw plq::Error("--keygen takes PRIVATE.pem PUBLIC.pem");
      return Keygen(args[1], args[2]);
    }
    return Publish(args);
  } catch (const std::exception& e) {
    std::cerr << "plq-publish: " << e.what() << "\n";
    return 1;
  }
}
