/*
 * Turns an extraction's events into log lines, gauge moves and step reports on the host.
 * TotalSize2Process opens the step and resets the counts, each ProgressUpdate adds to them, and
 * EndOfBatch or the destructor closes the step.
 */
#include "archive/zip_progress.h"

#include "uilib/log_document.h"
#include "uilib/run_host.h"

namespace plq {

// The product is 128 bits wide so that it cannot overflow. 1 of 3 gives 3333 and position 3334; 3
// of 20000 is exactly 1.5, which goes to the even 2 and position 3.
std::int64_t ZipProgress::GaugePosition(std::int64_t done, std::int64_t total) {
  if (total == 0) return 10001;
  __int128 num = static_cast<__int128>(done) * 10000;
  __int128 den = total;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 q = num / den;
  __int128 r = num % den;
  if (r < 0) {  // floor division, so that the remainder lies in [0, den)
    q -= 1;
    r += den;
  }
  if (2 * r > den || (2 * r == den && q % 2 != 0)) q += 1;
  return static_cast<std::int64_t>(q) + 1;
}

ZipProgress::~ZipProgress() {
  if (stepOpen_) host_.StepEnded();
}

void ZipProgress::OnProgress(ProgressKind kind, const std::string& fileName, std::int64_t size) {
  switch (kind) {
    case ProgressKind::NewFile:
      host_.Log().AddDef("   FileName: " + fileName, true);
      host_.Log().AddDef("   Uncompressed size: " + std::to_string(size) + " byte", false);
      break;
    case ProgressKind::TotalSize2Process:
      host_.SetGaugeRange(0, 10001);
      host_.SetGaugePosition(1);
      total_ = size;
      done_ = 0;
      stepOpen_ = true;
      host_.StepProgress(StepKind::Unpack, what_, done_, total_);
      break;
    case ProgressKind::ProgressUpdate:
      done_ += size;
      host_.SetGaugePosition(GaugePosition(done_, total_));
      host_.StepProgress(StepKind::Unpack, what_, done_, total_);
      break;
    case ProgressKind::EndOfBatch:
      if (stepOpen_) host_.StepEnded();
      // Cleared so that the destructor does not end the step again.
      stepOpen_ = false;
      break;
    case ProgressKind::TotalFiles2Process:
      break;
  }
}

}  // namespace plq
