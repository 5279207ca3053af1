#pragma once
// Unpacking a package: the entries that match the given name patterns are written below the
// target folder with their stored folder names, replacing existing files.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "settings/shared_settings.h"

namespace plq {

class RunHost;
class ZipReader;
struct ZipEntry;

// Extracts the entries of `archive` whose stored names match one of `patterns` (wildcards
// such as "*.*" or "*.exe", or entry names such as "update.ini"; without regard to case)
// into `targetFolder` (names without the UTF-8 flag read in `nameCodePage`), reporting progress
// through the host (ZipProgress). The whole archive is checked first: an entry that would land
// outside the target (absolute name, drive prefix, "..") or is a link or device refuses the
// archive. Data is written to temporary files that replace their targets only once every selected
// entry was read intact, so a failure writes nothing. Returns the number of files written; throws
// Error.
//
// `newFilesInPlace` is for a folder that only the run writes and clears (the staging
// folder): a file whose name does not exist yet is written under that name at once, and
// removed again when the extraction fails.
//
// Before anything is written, the selected entries' declared sizes are summed: an archive
// that would unpack to more than `unpackRatio` times its own size (and more than
// kUnpackFloor), or to more than the target's file system has free, is refused. An entry
// whose data inflates past its declared size is refused while it is read.
int ExtractPackage(const std::string& archive, const std::string& targetFolder,
                   const std::vector<std::string>& patterns, RunHost& host,
                   const std::string& nameCodePage = kDosNameCodePage, bool newFilesInPlace = false,
                   std::uint64_t unpackRatio = kDefaultUnpackRatio);

// The entry's name as a relative path below the target ("a/b/c", "." and ".." folded); throws
// Error for an entry that would be written outside the target, that is not a plain file or
// folder, or that names one of plq's own files.
std::string SafeRelativeName(const ZipReader& reader, const ZipEntry& entry);

// Any package may unpack to this much, whatever its ratio: small packages of text compress
// far better than the ratio allows.
inline constexpr std::uint64_t kUnpackFloor = 64ull << 20;

}  // namespace plq
