#pragma once
// Writing ZIP archives (libzip): entries are deflated, names stored in UTF-8 (libzip sets the
// UTF-8 flag for every name that is not plain ASCII), each with its modification time. The
// archive appears whole at Close or not at all.
#include <ctime>
#include <memory>
#include <string>

namespace plq {

class ZipWriter {
 public:
  // Starts a new archive that will replace `fileName`; throws Error.
  explicit ZipWriter(const std::string& fileName);
  ~ZipWriter();  // without Close nothing is written
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds an entry named `name` ("/" between folders, UTF-8) with these bytes; throws Error.
  void AddBytes(const std::string& name, std::string data, std::time_t mtime);
  // Adds the content of the file `path`, read at Close; throws Error.
  void AddFile(const std::string& name, const std::string& path, std::time_t mtime);
  // Writes the archive (through a temporary file renamed over the target); throws Error.
  void Close();

 private:
  struct Handle;
  std::string fileName_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace plq
