/*
 * Holds a transfer to a byte limit and a time limit, both enforced by throwing. The sink counts
 * the bytes written, while the progress callback judges the announced size and the elapsed time at
 * each report. The two share no state.
 */
#include "transfer/transfer_bounds.h"

#include <algorithm>

#include "uilib/string_table.h"

namespace plq {

BodyTooLong::BodyTooLong(std::int64_t maxBytes)
    : Error(Fmt("Az állomány hosszabb a vártnál (legfeljebb %d byte)!", maxBytes)) {}

DeadlinePassed::DeadlinePassed(std::chrono::seconds deadline, std::int64_t minRate)
    : Error(Fmt("A letöltés túllépte a megengedett időt (%d másodperc, legalább %d byte/s "
                "átlagsebesség mellett)!",
                static_cast<std::int64_t>(deadline.count()), minRate)) {}

void BoundedSink::Write(const char* data, std::size_t size) {
  // written_ never passes maxBytes_, so this subtraction cannot overflow. With a limit of 100 and
  // 90 written, a piece of 11 is refused whole.
  if (maxBytes_ >= 0 && static_cast<std::int64_t>(size) > maxBytes_ - written_)
    throw BodyTooLong(maxBytes_);
  inner_.Write(data, size);
  written_ += static_cast<std::int64_t>(size);
}

TransferProgress BoundedProgress(const TransferBounds& bounds, TransferProgress inner) {
  using Clock = std::chrono::steady_clock;
  // A rate of zero or less would break the division below.
  const std::int64_t rate = std::max<std::int64_t>(bounds.minRate, 1);
  return [bounds, rate, inner = std::move(inner), started = Clock::now()](std::int64_t received,
                                                                          std::int64_t expected) {
    if (bounds.maxBytes >= 0 && expected > bounds.maxBytes) throw BodyTooLong(bounds.maxBytes);
    const bool sizeKnown = bounds.maxBytes >= 0 && !bounds.ceilingOnly;
    // Counting `received` lets the deadline grow with the data when no size is known. 40960000
    // bytes at 4096 byte/s give 10000 seconds plus the allowance.
    const std::int64_t size =
        std::max(sizeKnown ? bounds.maxBytes : std::max<std::int64_t>(expected, 0), received);
    // Capped at about three years, so that the clock's arithmetic cannot overflow.
    const auto deadline =
        bounds.allowance + std::chrono::seconds(std::min<std::int64_t>(size / rate, 1ll << 26));
    if (Clock::now() - started > deadline) throw DeadlinePassed(deadline, bounds.minRate);
    if (inner) inner(received, expected);
  };
}

}  // namespace plq
