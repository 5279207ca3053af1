// The checks of ZIP entry names: an archive whose entries carry the input's lines as names
// is unpacked or refused, and nothing ever lands outside the target folder.
#include <zip.h>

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

// Writes an archive whose entries have the given names; a name ending in "/" is a folder.
bool WriteArchive(const std::string& file, const std::vector<std::string>& names) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (const auto& name : names) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* source = zip_source_buffer(zip, "x", 1, 0);
    if (source && zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      zip_source_free(source);
  }
  return zip_close(zip) == 0 || (zip_discard(zip), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  const std::string root = fuzz::ScratchFolder();
  const std::string archive = root + "/pkg.zip";
  const std::string area = root + "/area";
  const std::string target = area + "/target/";
  std::vector<std::string> names;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start < text.size() && names.size() < 64;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  DeleteFolder(area);
  fs::create_directories(target);
  if (!WriteArchive(archive, names)) return 0;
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
