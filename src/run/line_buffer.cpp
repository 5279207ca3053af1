/*
 * Callers append lines to one string under the mutex, and a thread of its own writes that string
 * out at each interval.
 */
#include "run/line_buffer.h"

namespace plq {

LineBuffer::LineBuffer(std::ostream& out, std::chrono::milliseconds interval)
    : out_(out), interval_(interval) {
  timer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, interval_);
      WriteKept();
    }
  });
}

LineBuffer::~LineBuffer() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  // Notified and joined with the mutex released: the thread needs it to come back from its wait,
  // so holding it here would block both for good.
  wake_.notify_all();
  timer_.join();
  std::lock_guard lock(mutex_);
  WriteKept();
}

void LineBuffer::Add(std::string_view line, bool blockEnd) {
  std::lock_guard lock(mutex_);
  kept_.append(line);
  kept_ += '\n';
  if (blockEnd) WriteKept();
}

void LineBuffer::Flush() {
  std::lock_guard lock(mutex_);
  WriteKept();
}

void LineBuffer::WriteKept() {
  if (kept_.empty()) return;
  out_.write(kept_.data(), static_cast<std::streamsize>(kept_.size()));
  out_.flush();
  kept_.clear();
}

}  // namespace plq
