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
#include "platform/format_text.h"
#include "platform/signing.h"
#include "publish/publish_source.h"
#include "publish/texts.h"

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
    throw UsageError(plq::Fmt(plq::texts::kNeedsPair, option, text));
  return {text.substr(0, eq), text.substr(eq + 1)};
}

int Publish(const std::vector<std::string>& args) {
  plq::PublishOptions o;
  o.now = std::time(nullptr);
  std::string keyFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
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
    } else {
      throw UsageError(plq::Fmt(plq::texts::kUnknownOption, option));
    }
  }
  if (o.modulesFolder.empty() || o.sourceFolder.empty() || o.version.empty())
    throw UsageError(plq::texts::kNeedsFolders);
  std::optional<plq::SigningKey> key;
  if (!keyFile.empty()) {
    const std::optional<std::string> pem = plq::ReadWholeFile(keyFile);
    if (!pem) throw plq::Error("The key file does not exist: " + keyFile);
    key.emplace(*pem, ReadPassphrase());
    o.key = &*key;
  }
  const std::string folder = plq::PublishSource(o);
  std::cout << plq::Fmt(plq::texts::kFolderWritten, folder)
            << (key ? plq::texts::kFolderSigned : "") << "\n";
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
