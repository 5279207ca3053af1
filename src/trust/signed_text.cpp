#include "trust/signed_text.h"

#include <ctime>

#include "platform/base64.h"

namespace plq {

namespace {

constexpr std::string_view kSignatureKey = "signature: ";

struct Split {
  std::string_view body;
  std::string_view signatureBase64;
};

std::optional<Split> SplitSignature(std::string_view text) {
  const auto at = text.rfind("\n" + std::string(kSignatureKey));
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at + 1 + kSignatureKey.size());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return Split{text.substr(0, at + 1), line};
}

}  // namespace

std::string AppendSignature(const std::string& body, const SigningKey& key) {
  return body + std::string(kSignatureKey) + Base64Encode(key.Sign(body)) + "\n";
}

bool IsSignedBy(std::string_view text, const VerifyingKey& key) {
  const auto split = SplitSignature(text);
  if (!split) return false;
  const auto signature = Base64Decode(split->signatureBase64);
  return signature && key.Verify(split->body, *signature);
}

std::vector<std::string_view> SignedLines(std::string_view text, const VerifyingKey& key,
                                          std::string_view heading) {
  const auto split = SplitSignature(text);
  if (!split) throw ManifestError("Az állomány nincs aláírva");
  if (!IsSignedBy(text, key)) throw ManifestError("Az aláírás nem egyezik a kulccsal");
  // Signed: now the lines are read.
  const std::string_view body = split->body;
  if (body.substr(0, heading.size()) != heading || body.substr(heading.size(), 1) != "\n")
    throw ManifestError("Az állomány első sora nem \"" + std::string(heading) + "\"");
  std::vector<std::string_view> lines;
  for (std::size_t start = heading.size() + 1; start < body.size();) {
    const auto end = body.find('\n', start);
    lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string_view LineValue(std::string_view line, std::string_view key) {
  if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != ": ")
    throw ManifestError("Hiányzik a(z) \"" + std::string(key) + "\" sor");
  return line.substr(key.size() + 2);
}

std::string ManifestStamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool IsStamp(std::string_view s) {
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (kForm[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != kForm[i]) return false;
  return true;
}

std::optional<std::time_t> StampTime(std::string_view s) {
  if (!IsStamp(s)) return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t n) {
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) value = value * 10 + (s[i] - '0');
    return value;
  };
  std::tm utc{};
  utc.tm_year = number(0, 4) - 1900;
  utc.tm_mon = number(5, 2) - 1;
  utc.tm_mday = number(8, 2);
  utc.tm_hour = number(11, 2);
  utc.tm_min = number(14, 2);
  utc.tm_sec = number(17, 2);
  const std::time_t time = timegm(&utc);
  // timegm carries a 31st of February into March: only a stamp that reads back is a time.
  if (ManifestStamp(time) != s) return std::nullopt;
  return time;
}

}  // namespace plq
