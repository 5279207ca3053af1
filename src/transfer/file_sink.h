#pragma once
// A sink that streams into a temporary file beside its target and replaces the target only
// when the whole body has arrived: a failed transfer never touches an existing file and
// leaves nothing half-written, and memory stays flat whatever the file's size.
#include <string>

#include "platform/file_ops.h"
#include "platform/halt_point.h"
#include "transfer/transfer_sink.h"

namespace plq {

class FileSink : public TransferSink {
 public:
  // Creates the temporary file in the target's folder. Throws OsError (for instance when
  // the folder does not exist).
  explicit FileSink(std::string target) : file_(std::move(target)) {}

  void Write(const char* data, std::size_t size) override {
    file_.Write(data, size);
    HaltPoint("transfer");
  }
  // Closes the file and renames it over the target. Throws OsError. Without Commit the
  // temporary file goes when the sink does.
  void Commit() {
    file_.Close(std::nullopt, std::nullopt);
    file_.Commit();
  }

 private:
  TempFile file_;
};

}  // namespace plq
