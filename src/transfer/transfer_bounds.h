#pragma once
// What one transfer may cost: at most the bytes it is expected to bring, and no more time
// than that size takes at a minimum average rate plus a fixed allowance. A mirror that sends
// endless data, or trickles it, fails the transfer with its own reason instead of filling the
// disk or holding the run (and its locks) without end.
#include <chrono>
#include <cstdint>

#include "platform/error.h"
#include "transfer/transfer_sink.h"

namespace plq {

struct TransferBounds {
  // The most bytes the body may have (the signed size, the catalogue's size, a fixed bound
  // for small files); -1: unknown.
  std::int64_t maxBytes = -1;
  // Whether maxBytes is only a ceiling (a small file of unknown size) rather than the file's
  // size: the deadline then follows the announced size instead of the ceiling.
  bool ceilingOnly = false;
  // The deadline: allowance + expected size / minRate, the expected size being maxBytes when
  // it is the file's size, else what the server announced (within maxBytes), and never less
  // than what already arrived.
  std::int64_t minRate = 4096;  // byte/s over the whole transfer
  std::chrono::seconds allowance{60};
};

// A body longer than its bound.
class BodyTooLong : public Error {
 public:
  explicit BodyTooLong(std::int64_t maxBytes);
};

// A transfer that passed its deadline.
class DeadlinePassed : public Error {
 public:
  DeadlinePassed(std::chrono::seconds deadline, std::int64_t minRate);
};

// Passes at most bounds.maxBytes on to `inner`: the piece that would pass it is refused
// unwritten (BodyTooLong).
class BoundedSink : public TransferSink {
 public:
  BoundedSink(TransferSink& inner, std::int64_t maxBytes) : inner_(inner), maxBytes_(maxBytes) {}
  void Write(const char* data, std::size_t size) override;

 private:
  TransferSink& inner_;
  std::int64_t maxBytes_;
  std::int64_t written_ = 0;
};

// A progress that refuses an announced size above the bound (BodyTooLong) and a transfer
// past its deadline (DeadlinePassed), then reports to `inner`. The clock starts now.
TransferProgress BoundedProgress(const TransferBounds& bounds, TransferProgress inner);

}  // namespace plq
