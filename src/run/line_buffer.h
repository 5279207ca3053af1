#pragma once
// Log lines for a stream that nobody reads line by line (a pipe, a file, the journal): kept
// and written together, at least every `interval`, at once at a block's end and on Flush,
// instead of one write per line.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace plq {

class LineBuffer {
 public:
  explicit LineBuffer(std::ostream& out,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  // Writes what is kept.
  ~LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Adds `line` and a line end; `blockEnd` writes everything kept at once.
  void Add(std::string_view line, bool blockEnd);
  // Writes everything kept and flushes the stream (before anything goes elsewhere that
  // may end in the same file, such as standard error).
  void Flush();

 private:
  void WriteKept();  // the mutex held

  std::ostream& out_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string kept_;
  bool done_ = false;
  std::thread timer_;
};

}  // namespace plq
