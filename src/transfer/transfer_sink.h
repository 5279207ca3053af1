#pragma once
// Where a transfer's bytes go, and how it reports that it moves. Transport code writes into
// a sink; the sink decides whether that is a file, memory, or nothing.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace plq {

class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // Takes the next piece of the body. Throws to stop the transfer.
  virtual void Write(const char* data, std::size_t size) = 0;
};

// Called while a transfer runs with the bytes received so far and the expected total
// (0 when unknown). Throws to stop the transfer.
using TransferProgress = std::function<void(std::int64_t received, std::int64_t expected)>;

}  // namespace plq
