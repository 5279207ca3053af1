/*
 * FormatStepStatus turns the byte counts into text; ProgressLine decides when to draw it, cuts it
 * to the width and covers what stood there before. `shown_` ties the drawing together: Update sets
 * it to the characters drawn, and Clear blanks that many and sets it to zero.
 */
#include "run/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "run/texts.h"
#include "run/unattended_run.h"
#include "uilib/formats.h"

namespace plq {

namespace {

// 0:09, 12:30, 1:02:03.
std::string Duration(double seconds) {
  // Rounded up, so that 8.2 seconds show as "0:09" and "0:00" appears only when nothing is left.
  const auto s = static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

// The first `width` characters of UTF-8 text (a character is never cut in half).
std::string FirstCharacters(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte of the form 10xxxxxx continues a character and is not counted. The cut falls on the
    // first byte of the character after the last one wanted: "aéb" with a width of 2 is cut at
    // byte 3 and gives "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == width) return text.substr(0, i);
  }
  return text;
}

std::size_t CharacterCount(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string FormatStepStatus(StepKind kind, const std::string& what, std::int64_t done,
                             std::int64_t total, double seconds) {
  std::string line = kind == StepKind::Download ? texts::kProgressDownload
                     : kind == StepKind::Unpack ? texts::kProgressUnpack
                                                : texts::kProgressBackup;
  line += TerminalLine(what) + "  " + FormatByteSize(static_cast<double>(done));
  if (total > 0) {
    line += texts::kProgressOf + FormatByteSize(static_cast<double>(total));
    // Rounded down, so 100% is not shown before `done` reaches `total`; the clamp holds it there
    // if more bytes come than were announced.
    const std::int64_t percent = std::clamp<std::int64_t>(done * 100 / total, 0, 100);
    line += "  " + std::to_string(percent) + "%";
  }
  // Zero stands for a rate not known yet and keeps the division for the time left from being made.
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  line += "  " + (rate > 0 ? FormatByteSize(rate) + "/s" : std::string("-- B/s"));
  if (total > 0) {
    const std::int64_t left = std::max<std::int64_t>(total - done, 0);
    line += std::string("  ") + texts::kProgressLeft +
            (rate > 0 ? Duration(static_cast<double>(left) / rate) : std::string("--:--"));
  }
  return line;
}

// A width of 80 columns leaves 79. With 0 or 1 the subtraction would give nothing usable, so 79 is
// taken.
ProgressLine::ProgressLine(std::ostream& out, int columns)
    : out_(out), width_(columns > 1 ? static_cast<std::size_t>(columns - 1) : 79) {}

ProgressLine::~ProgressLine() {
  Clear();
}

void ProgressLine::Update(StepKind kind, const std::string& what, std::int64_t done,
                          std::int64_t total) {
  const auto now = Clock::now();
  const bool newStep = !inStep_ || kind != kind_ || what != what_;
  if (newStep) {
    inStep_ = true;
    kind_ = kind;
    what_ = what;
    started_ = now;
  } else if (shown_ > 0 && now - drawn_ < std::chrono::milliseconds(100)) {
    // Nothing is lost by skipping, as the next call brings the whole count again. After Clear
    // `shown_` is zero, so the line comes back without waiting.
    return;
  }
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::string line =
      FirstCharacters(FormatStepStatus(kind, what, done, total, seconds), width_);
  const std::size_t length = CharacterCount(line);
  // Blanks over the rest of a longer line before: no terminal control sequences needed.
  out_ << '\r' << line;
  // The text is written a second time to leave the cursor at its end, not behind the blanks.
  if (shown_ > length) out_ << std::string(shown_ - length, ' ') << '\r' << line;
  out_ << std::flush;
  shown_ = length;
}

void ProgressLine::Clear() {
  if (shown_ == 0) return;
  out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
}

void ProgressLine::End() {
  Clear();
  // Without this, a next step of the same kind and name would go on with the old clock.
  inStep_ = false;
}

}  // namespace plq
