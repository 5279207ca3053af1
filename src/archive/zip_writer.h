#pragma once
// Writing ZIP archives in memory (libzip): entries are added by name and the archive's
// bytes come back whole, for the caller to store as it sees fit.
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plq {

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry in the order of the calls. Data that is already compressed (pictures)
  // is better stored as it is: `compress` false. The entry's modification time is `mtime`,
  // else the time of the call. Throws Error on a duplicate name.
  void Add(const std::string& name, std::string data, bool compress = true,
           std::optional<std::time_t> mtime = std::nullopt);

  // The archive's bytes. The writer is spent afterwards. Throws Error.
  std::string Finish();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace plq
