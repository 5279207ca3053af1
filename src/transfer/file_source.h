#pragma once
// The contract the update run and the packages rely on for bringing one file from the
// current source (HTTP, FTP or a folder) into a local folder.
#include <string>

namespace plq {

class FileSource {
 public:
  virtual ~FileSource() = default;
  // Brings `name` (relative to SourceLocation, "\" between folders) to targetFolder + name.
  // True when the file is there afterwards. On failure: with reportFailure false returns
  // false and logs nothing; with reportFailure true logs the failure block and throws.
  virtual bool DownloadFile(const std::string& name, const std::string& targetFolder,
                            bool reportFailure) = 0;
};

}  // namespace plq
