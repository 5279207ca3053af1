#pragma once
// The signed text files of a source ("update.sig", "update.keys"): a heading line, "key: value"
// lines, and a last line "signature: <base64>" holding the Ed25519 signature of every byte
// above it. Nothing of the text is believed before the signature holds.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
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

// The lines of a text `key` signed, after its heading line (which must be `heading`).
// Throws ManifestError.
std::vector<std::string_view> SignedLines(std::string_view text, const VerifyingKey& key,
                                          std::string_view heading);

// "key: value" → value, or throws ManifestError.
std::string_view LineValue(std::string_view line, std::string_view key);

// `time` as a stamp "yyyy-mm-ddThh:mm:ssZ" (UTC): such stamps compare byte-wise in time order.
std::string ManifestStamp(std::time_t time);
bool IsStamp(std::string_view text);
// The time a stamp stands for; nullopt when `text` is not a stamp of a real time.
std::optional<std::time_t> StampTime(std::string_view text);

}  // namespace plq
