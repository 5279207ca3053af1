// The script line parser: entries split at colons, placeholders replaced, COPY arguments
// split and unquoted, and every path made whole and checked against where scripts may act.
// Nothing here changes a file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "packages/command_script.h"
#include "packages/script_bounds.h"
#include "settings/shared_settings.h"
#include "uilib/words.h"

namespace {

using namespace plq;

// An installation and an updater with a staged module holding a few files.
struct Sandbox {
  Sandbox() {
    const std::string& root = fuzz::ScratchFolder();
    settings.updaterFolder = root + "/upd/";
    settings.systemFolder = root + "/sys/";
    settings.stagingFolder = settings.updaterFolder + "updtmp/";
    settings.updateFolder = settings.updaterFolder + "update/";
    settings.logFolder = settings.updaterFolder + "updlog/";
    moduleFolder = settings.stagingFolder + "m/";
    std::filesystem::create_directories(moduleFolder + "sub");
    std::filesystem::create_directories(settings.systemFolder + "docs");
    for (const char* name : {"a.txt", "my file.txt", "x.inf", "sub/a.txt"})
      fuzz::WriteBytes(moduleFolder + name, nullptr, 0);
  }
  SharedSettings settings;
  std::string moduleFolder;
};

void CheckPath(const ScriptBounds& bounds, const std::string& path) {
  try {
    bounds.Check(bounds.Whole(path));
  } catch (const ScriptPathError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CommandList commands;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    commands.push_back("m:" + text.substr(start, end - start));
    start = end + 1;
  }
  RemoveDuplicateCommands(commands);
  const ScriptBounds bounds(sandbox.settings, sandbox.moduleFolder);
  for (const auto& entry : commands) {
    const std::string command =
        ReplacePlaceholders(ExtractNthWord(2, entry, CharSet{':'}), sandbox.settings);
    const auto blank = command.find(' ');
    const std::string arguments =
        blank == std::string::npos ? command : TrimControl(command.substr(blank));
    Unquote(arguments);
    CheckPath(bounds, arguments);
    if (auto split = SplitCopyArguments(arguments, sandbox.moduleFolder)) {
      CheckPath(bounds, split->Source);
      CheckPath(bounds, split->Target);
    }
  }
  return 0;
}
