#pragma once
// Progress of an extraction: the "FileName:" lines in the log and the gauge, which runs
// from 1 to 10001 over the bytes of the extraction.
#include <cstdint>
#include <string>
#include <utility>

namespace plq {

class RunHost;

// What an extraction reports, in the ZIP reader's terms.
enum class ProgressKind {
  NewFile,
  ProgressUpdate,
  EndOfBatch,
  TotalFiles2Process,
  TotalSize2Process
};

class ZipProgress {
 public:
  // `what` names the archive in the host's step progress.
  explicit ZipProgress(RunHost& host, std::string what = {})
      : host_(host), what_(std::move(what)) {}
  // An extraction that stopped early still ends its step.
  ~ZipProgress();
  ZipProgress(const ZipProgress&) = delete;
  ZipProgress& operator=(const ZipProgress&) = delete;

  // NewFile: logs the name and its size. TotalSize2Process: the gauge to 1 of 10001 and the
  // byte total to `size`. ProgressUpdate: `size` more bytes done, the gauge follows.
  void OnProgress(ProgressKind kind, const std::string& fileName, std::int64_t size);

  // The gauge position for `done` of `total` bytes: done * 10000 / total rounded to the
  // nearest integer (halves to even), plus 1; 10001 when the total is 0.
  static std::int64_t GaugePosition(std::int64_t done, std::int64_t total);

 private:
  RunHost& host_;
  std::string what_;
  bool stepOpen_ = false;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
};

}  // namespace plq
