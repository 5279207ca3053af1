#pragma once
// The signed text files of a source ("update.sig", "update.keys"): a heading line "<kind> <format
// number>", "name: value" lines, and a last line "signature: <base64>" holding the Ed25519
// signature of every byte above it. Nothing of the text is believed before the signature holds.
//
// Formats grow by new lines. A reader refuses a line it does not know in a format it knows (no
// tool of ours writes one), and ignores it in a newer format, unless the text's own line
// "critical: <name> ..." names it: such a line changes what the text means, and a reader that
// cannot honour it must refuse the whole text rather than act on the rest.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "trust/signing.h"

namespace plq {

// A signed file that cannot be read or whose signature does not hold.
class ManifestError : public Error {
 public:
  using Error::Error;
};

// `body` (ending with a line break) followed by its signature line.
std::string AppendSignature(const std::string& body, const SigningKey& key);

// Whether `key` signed `text`. Reads nothing but the signature line.
bool IsSignedBy(std::string_view text, const VerifyingKey& key);

// The lines of a signed text, read by name. Throws ManifestError.
class SignedFields {
 public:
  // Checks the signature with `key`, then the heading "<kind> <n>" with `oldest` <= n, and
  // splits every line into name and value.
  SignedFields(std::string_view text, const VerifyingKey& key, std::string_view kind,
               unsigned oldest);
  // The same lines read without checking any signature (a signature line, when there is one,
  // is left out): only for the vendor's tool, on the files it wrote itself.
  static SignedFields Unchecked(std::string_view text, std::string_view kind, unsigned oldest);

  // The heading's format number.
  unsigned Format() const { return format_; }
  // The value of the one line `name`: a missing or repeated line is refused.
  std::string_view Single(std::string_view name);
  // The value of the line `name` when the text has one; a repeated line is refused.
  std::optional<std::string_view> Optional(std::string_view name);
  // The values of every line `name`, in order.
  std::vector<std::string_view> All(std::string_view name);
  // After the reader took every line it knows: refuses any other line when the format is at
  // most `newest` (the newest this reader knows), or when the text's "critical" line names it.
  void Finish(unsigned newest);

 private:
  SignedFields() = default;
  // Reads the heading and the lines of `body` (every byte above the signature line).
  void Read(std::string_view body, std::string_view kind, unsigned oldest);

  struct Line {
    std::string_view name, value;
    bool taken = false;
  };
  unsigned format_ = 0;
  std::vector<Line> lines_;
};

// The value of the first line "name: ..." below the heading of a text read without checking
// its signature (for the vendor's tool, on files it wrote itself), or empty.
std::string_view UncheckedValue(std::string_view text, std::string_view name);

// Reads a whole decimal number (no sign, no blanks). False for anything else or an overflow.
bool ParseCount(std::string_view text, std::uint64_t& value);

// `time` as a stamp "yyyy-mm-ddThh:mm:ssZ" (UTC): such stamps compare byte-wise in time order.
std::string ManifestStamp(std::time_t time);
bool IsStamp(std::string_view text);
// The time a stamp stands for; nullopt when `text` is not a stamp of a real time.
std::optional<std::time_t> StampTime(std::string_view text);

}  // namespace plq
