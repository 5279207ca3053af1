#pragma once
// A SHA-256 digest of bytes as they arrive, worked out on a thread of its own: the thread
// that receives the bytes only copies them into one of a few buffers and goes on receiving,
// while the digest thread hashes the buffers handed to it, in order. The bytes hashed are
// the very bytes given, copied before the caller's buffer is used again.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "trust/signing.h"

namespace plq {

class Sha256Thread {
 public:
  // Starts the digest thread; throws std::system_error when none can be started.
  Sha256Thread();
  // Stops the digest thread; a digest not asked for is dropped.
  ~Sha256Thread();
  Sha256Thread(const Sha256Thread&) = delete;
  Sha256Thread& operator=(const Sha256Thread&) = delete;

  // Copies the bytes for the digest; waits only while every buffer is still being hashed.
  // Throws Error when the library failed on bytes given before.
  void Update(const void* data, std::size_t size);
  // The digest of every byte given, as 64 lower-case hex digits, once the digest thread has
  // hashed them all; the object is spent. Throws Error when the library failed.
  std::string HexDigest();

 private:
  static constexpr std::size_t kBuffers = 4;
  static constexpr std::size_t kBufferBytes = 256 * 1024;

  void Hash();
  // Hands the buffer being filled to the digest thread and takes the next free one.
  void HandOver();

  Sha256 digest_;
  std::vector<std::vector<char>> buffers_;
  std::vector<std::size_t> used_;        // bytes in each buffer
  std::size_t filling_ = 0;              // the buffer being filled (the caller's)
  std::size_t handed_ = 0, hashed_ = 0;  // buffers handed over and hashed, in all (under mutex_)
  bool ending_ = false, stopping_ = false;
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable work_, free_;
  std::thread thread_;
};

}  // namespace plq
