#pragma once
// A new package built from the entries it shares with the packages already in the cache:
// its central directory comes first (a ranged request), and then only the bytes of the
// entries no cached package holds (CRC-32, sizes, method, flags and name alike). The
// package's layout on the server stays as it is: the server only needs to answer ranges.
// The caller asks for the package's tail first, so that a server that ignores Range
// answers with the whole package, which is then the download itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "transfer/cache_index.h"
#include "transfer/http_client.h"

namespace plq {

// What a package built from the cache took from where.
struct ReuseResult {
  std::int64_t fetched = 0;  // bytes received from the server (directory included)
  std::int64_t reused = 0;   // bytes taken from cached packages
};

// How many of the last bytes of a package of `size` bytes the first request of a reuse
// asks for: enough to hold its directory's end records.
std::uint64_t ReuseTailLength(std::int64_t size);

// Builds `target`, the package at `url` of `size` bytes, from the entries `cache` holds and
// the ranges it still needs; `tail` holds the package's last ReuseTailLength(size) bytes.
// `verify` throws when the built file is not the published package. Nothing when that
// cannot be done or is not worth it (no range answers, no entry shared, a file that fails
// `verify`, a transfer that breaks): the caller then downloads the package whole, and
// `target` is untouched. Throws what `progress` throws, and OsError when the cache folder
// refuses the file.
std::optional<ReuseResult> AssembleFromCache(
    HttpClient& http, const std::string& url, std::int64_t size, const std::string& tail,
    const CacheIndex& cache, const std::string& target,
    const std::function<void(const std::string& path)>& verify, const TransferProgress& progress);

// Throws Error unless every entry of the ZIP archive at `path` reads back with its CRC-32.
void CheckZipEntries(const std::string& path);

}  // namespace plq
