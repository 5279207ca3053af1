// What a package's directory tells before it is unpacked: for an archive whose entries carry
// the input's lines as names (each entry's data its own name), a preview that is given must
// match what a whole unpacking stages: the script's lines and the bytes of the files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "packages/extract.h"
#include "packages/package_preview.h"
#include "packages/text_lines.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "uilib/file_util.h"
#include "uilib/quiet_run_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  namespace fs = std::filesystem;
  const std::string root = fuzz::ScratchFolder();
  const std::string archive = root + "/pkg.zip";
  const std::string target = root + "/target/";
  const std::vector<std::string> names = fuzz::Lines(data, size, 64);
  // A name's data is the name itself, so that sizes and scripts differ between entries.
  const std::vector<std::string> contents = names;
  if (!fuzz::WriteArchive(archive, names, &contents)) return 0;
  const auto preview = PreviewPackage(archive, kDosNameCodePage);
  if (!preview) return 0;
  DeleteFolder(target);
  fs::create_directories(target);
  try {
    QuietRunHost host;
    ExtractPackage(archive, target, {"*.*"}, host);
  } catch (const Error&) {
    return 0;  // the unpacking refuses it in its turn
  }
  std::int64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(target))
    if (entry.is_regular_file()) bytes += static_cast<std::int64_t>(entry.file_size());
  if (bytes != preview->bytes) std::abort();
  if (ReadAnsiLines(ResolvePath(target + "update.cmd")) != preview->script) std::abort();
  return 0;
}
