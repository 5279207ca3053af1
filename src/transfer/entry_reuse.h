#pragma once
// A new package built from the entries it shares with the packages already in the cache:
// its central directory comes first (a ranged request), and then only the bytes of the
// entries no cached package holds (CRC-32, sizes, method, flags and name alike). The
// package's layout on the server stays as it is: the server only needs to answer ranges.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "transfer/http_client.h"

namespace plq {

// What a package built from the cache took from where.
struct ReuseResult {
  std::int64_t fetched = 0;  // bytes received from the server (directory included)
  std::int64_t reused = 0;   // bytes taken from cached packages
};

// Builds `target`, the package at `url` of `size` bytes, from the cached packages in
// `cacheFolder` and the ranges it still needs. `verify` throws when the built file is not
// the published package. Nothing when that cannot be done or is not worth it (no range
// answers, no entry shared, a file that fails `verify`, a transfer that breaks): the
// caller then downloads the package whole, and `target` is untouched. Throws what
// `progress` throws, and OsError when the cache folder refuses the file.
std::optional<ReuseResult> AssembleFromCache(
    HttpClient& http, const std::string& url, std::int64_t size, const std::string& cacheFolder,
    const std::string& target, const std::function<void(const std::string& path)>& verify,
    const TransferProgress& progress);

// Throws Error unless every entry of the ZIP archive at `path` reads back with its CRC-32.
void CheckZipEntries(const std::string& path);

}  // namespace plq
