// The restore point's manifest reader, which a restore runs on whatever lies in a point's
// folder: any text is read or refused with RestorePointDamaged, and every path it reads lies
// below the installation or the updater's folder the manifest names, with no "." or ".." on
// the way; read in pieces it gives what it gives whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "restore/restore_point.h"

namespace {

bool Contained(const std::string& path, const std::string& root) {
  if (path.compare(0, root.size(), root) != 0 || path.size() == root.size()) return false;
  const std::string rest = "/" + path.substr(root.size()) + "/";
  return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos &&
         rest.find("//") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool accepted = true;
  std::string whole;
  try {
    const RestorePoint p = ParseRestorePoint(text, "point");
    whole = RestorePointText(p);
    for (const RestoreEntry& e : p.entries)
      if (!Contained(e.path, p.installation) && !Contained(e.path, p.updater)) __builtin_trap();
    // What it read, written again, reads the same.
    const RestorePoint q = ParseRestorePoint(RestorePointText(p), "point");
    if (q.entries.size() != p.entries.size() || RestorePointText(q) != RestorePointText(p))
      __builtin_trap();
  } catch (const RestorePointDamaged&) {
    accepted = false;
  }
  // Read in pieces, cut where the text's first byte says, it is read or refused the same.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 61;
  std::vector<RestoreEntry> entries;
  try {
    RestorePointParser parser(
        "point", [&](const RestorePoint&, RestoreEntry& e) { entries.push_back(std::move(e)); });
    for (std::size_t at = 0; at < text.size(); at += piece) parser.Feed(text.substr(at, piece));
    RestorePoint r = parser.End();
    r.entries = std::move(entries);
    if (!accepted || RestorePointText(r) != whole) __builtin_trap();
  } catch (const RestorePointDamaged&) {
    if (accepted) __builtin_trap();
  }
  return 0;
}
