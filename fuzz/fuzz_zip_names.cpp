// The checks of ZIP entry names: an archive whose entries carry the input's lines as names
// is unpacked or refused, and nothing ever lands outside the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "packages/extract.h"
#include "platform/error.h"
#include "uilib/file_util.h"
#include "uilib/quiet_run_host.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  const std::string root = fuzz::ScratchFolder();
  const std::string archive = root + "/pkg.zip";
  const std::string area = root + "/area";
  const std::string target = area + "/target/";
  const std::vector<std::string> names = fuzz::Lines(data, size, 64);
  DeleteFolder(area);
  fs::create_directories(target);
  if (!fuzz::WriteArchive(archive, names)) return 0;
  try {
    QuietRunHost host;
    ExtractPackage(archive, target, {"*.*"}, host);
  } catch (const Error&) {
  }
  // Whatever the names, nothing lands beside the target folder or beside the archive.
  for (const auto& entry : fs::directory_iterator(area))
    if (entry.path().filename() != "target") std::abort();
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path().filename() != "area" && entry.path().filename() != "pkg.zip") std::abort();
  return 0;
}
