#pragma once
// What a module package will stage, read from its archive's directory before it is unpacked:
// its command script and the bytes its files take. With them the run knows every script line
// while later packages still unpack.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plq {

struct ScriptEntry;
struct SharedSettings;

struct PackagePreview {
  std::vector<std::string> script;  // the lines of its "update.cmd"
  std::int64_t bytes = 0;           // what its files take once unpacked
  bool holdsInf = false;            // it unpacks a file whose name ends in ".inf"
};

// The preview of the package `archive`, or nullopt wherever a whole unpacking of it could
// stage something else than its directory tells: no "update.cmd" at its top, a folder, link or
// special file among its entries, two entries that land on one file (in any letter case, after
// "." and ".." are folded), or an archive that cannot be read. Reads the script's data only.
std::optional<PackagePreview> PreviewPackage(const std::string& archive,
                                             const std::string& nameCodePage);

// True when the entry cannot read a staged file of another module, whatever the files present
// when it runs: a COPY whose every possible source is relative to its module's folder without
// "..", a DELETE whose pattern neither climbs out with ".." nor names the staging folder, or a
// line that acts on no file.
bool KeepsToItsModule(const ScriptEntry& entry, const SharedSettings& settings);

}  // namespace plq
