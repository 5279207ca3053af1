// The run history reader, which every start of a run and every recovery runs on the
// updater folder's "plq.runs": any bytes are read or refused with an Error, never more;
// a token it says is open is one the file names, and a new run's start over what it read
// writes a history that reads back with that run open.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "journal/run_state.h"
#include "platform/error.h"
#include "platform/folder_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  static const std::string folder = [] {
    const std::string path = fuzz::ScratchFolder() + "/updater/";
    mkdir(path.c_str(), 0700);
    return path;
  }();
  fuzz::WriteBytes(folder + kRunStateName, data, size);
  chmod((folder + kRunStateName).c_str(), 0600);
  const FolderRoot root(folder);
  const std::string token(32, 'a');
  try {
    const auto open = RunIsOpen(root, token);
    if (open && *open &&
        std::string(reinterpret_cast<const char*>(data), size).find(token) == std::string::npos)
      __builtin_trap();
    LastRunNumber(root);
    BeginRun(root, token, folder);
    if (RunIsOpen(root, token) != true) __builtin_trap();
  } catch (const Error&) {
  }
  return 0;
}
