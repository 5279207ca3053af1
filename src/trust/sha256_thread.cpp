/*
 * Hashes a byte stream on a second thread through a ring of buffers. The caller fills a buffer
 * without the lock and hands it over by raising the counters under the mutex; the digest thread
 * hashes it and raises its own count. The counters only grow: their remainder by kBuffers picks
 * the slot, and their distance tells whether the next slot is free.
 */
#include "trust/sha256_thread.h"

#include <algorithm>
#include <cstring>

namespace plq {

Sha256Thread::Sha256Thread()
    : buffers_(kBuffers, std::vector<char>(kBufferBytes)), used_(kBuffers, 0) {
  thread_ = std::thread([this] { Hash(); });
}

Sha256Thread::~Sha256Thread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void Sha256Thread::Update(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    std::vector<char>& buffer = buffers_[filling_ % kBuffers];
    std::size_t& used = used_[filling_ % kBuffers];
    const std::size_t n = std::min(size, buffer.size() - used);
    std::memcpy(buffer.data() + used, bytes, n);
    used += n;
    bytes += n;
    size -= n;
    if (used == buffer.size()) HandOver();
  }
}

void Sha256Thread::HandOver() {
  std::unique_lock lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  // With four buffers handed over and none hashed the distance is 4, so the caller waits until
  // hashed_ is 1 and slot 0 can be filled again.
  handed_ = ++filling_;
  work_.notify_one();
  // The next buffer to fill must have been hashed since it was last handed over.
  free_.wait(lock, [&] { return failure_ || filling_ - hashed_ < kBuffers; });
  if (failure_) std::rethrow_exception(failure_);
  used_[filling_ % kBuffers] = 0;
}

std::string Sha256Thread::HexDigest() {
  {
    std::unique_lock lock(mutex_);
    // An exactly full buffer was already handed over by Update, so this takes a partly filled one.
    if (used_[filling_ % kBuffers] > 0) handed_ = ++filling_;
    ending_ = true;
    work_.notify_one();
    free_.wait(lock, [&] { return failure_ || hashed_ == handed_; });
    if (failure_) std::rethrow_exception(failure_);
  }
  return digest_.HexDigest();
}

void Sha256Thread::Hash() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || hashed_ < handed_; });
    if (hashed_ == handed_) return;  // stopping, nothing left
    if (stopping_ && !ending_) return;
    const std::size_t at = hashed_ % kBuffers;
    // Hashing runs unlocked so that the caller can hand over more buffers meanwhile.
    lock.unlock();
    try {
      digest_.Update(buffers_[at].data(), used_[at]);
    } catch (...) {
      lock.lock();
      // This thread ends here, so the caller's waits test failure_ too; hashed_ will not move
      // again.
      failure_ = std::current_exception();
      free_.notify_one();
      return;
    }
    lock.lock();
    ++hashed_;
    free_.notify_one();
  }
}

}  // namespace plq
