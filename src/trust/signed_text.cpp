/*
 * Signs, checks and parses line-based texts whose last line is a signature. A text is split at its
 * signature line, the part above is verified, and its lines are then stored as names and values. A
 * reader takes the lines it knows by name, which marks them, and calls Finish last to judge the
 * unmarked ones. The stored lines are views into the caller's text, which must outlive the fields
 * and the values taken from them. The stamp and number helpers accept one strict spelling of the
 * whole input.
 */
#include "trust/signed_text.h"

#include <algorithm>
#include <charconv>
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
  // The last such line counts, so an earlier "signature: " line stays part of the signed body. The
  // line break found belongs to the body: in "k 1\na: b\nsignature: QQ==\n" it is at 8, and the
  // body is the first 9 bytes.
  const auto at = text.rfind("\n" + std::string(kSignatureKey));
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at + 1 + kSignatureKey.size());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return Split{text.substr(0, at + 1), line};
}

}  // namespace

std::string AppendSignature(const std::string& body, const SigningKey& key) {
  // `body` must end with its line break, because SplitSignature looks for a break right before the
  // signature line and counts it as signed.
  return body + std::string(kSignatureKey) + Base64Encode(key.Sign(body)) + "\n";
}

bool IsSignedBy(std::string_view text, const VerifyingKey& key) {
  const auto split = SplitSignature(text);
  if (!split) return false;
  const auto signature = Base64Decode(split->signatureBase64);
  return signature && key.Verify(split->body, *signature);
}

SignedFields::SignedFields(std::string_view text, const VerifyingKey& key, std::string_view kind,
                           unsigned oldest) {
  const auto split = SplitSignature(text);
  if (!split) throw ManifestError("Az állomány nincs aláírva");
  // Verified before Read, so that no error about a heading or a line can come from text the key
  // did not sign.
  if (!IsSignedBy(text, key)) throw ManifestError("Az aláírás nem egyezik a kulccsal");
  // Signed: now the lines are read.
  Read(split->body, kind, oldest);
}

SignedFields SignedFields::Unchecked(std::string_view text, std::string_view kind,
                                     unsigned oldest) {
  const auto split = SplitSignature(text);
  SignedFields fields;
  fields.Read(split ? split->body : text, kind, oldest);
  return fields;
}

void SignedFields::Read(std::string_view body, std::string_view kind, unsigned oldest) {
  const auto headingEnd = body.find('\n');
  const std::string_view heading = body.substr(0, headingEnd);
  std::uint64_t format = 0;
  // The order of the tests matters: once `kind` and the blank are known to be there, the later
  // substr positions lie within the heading. The upper limit keeps the number within the unsigned
  // it is cast to.
  if (heading.substr(0, kind.size()) != kind || heading.substr(kind.size(), 1) != " " ||
      !ParseCount(heading.substr(kind.size() + 1), format) || format < oldest || format > 1000000)
    throw ManifestError("Az állomány első sora nem \"" + std::string(kind) + " " +
                        std::to_string(oldest) + "\" vagy újabb");
  format_ = static_cast<unsigned>(format);
  // A last line without its line break (an unchecked text) still counts.
  for (std::size_t start = std::min(headingEnd, body.size()) + 1; start < body.size();) {
    const auto end = std::min(body.find('\n', start), body.size());
    const std::string_view line = body.substr(start, end - start);
    // The first ": " divides the line, so a value may hold another one. An empty line has none and
    // is refused.
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0)
      throw ManifestError("Hibás sor: \"" + std::string(line.substr(0, 80)) + "\"");
    lines_.push_back({line.substr(0, colon), line.substr(colon + 2)});
    start = end + 1;
  }
}

std::optional<std::string_view> SignedFields::Optional(std::string_view name) {
  std::optional<std::string_view> value;
  for (Line& line : lines_) {
    if (line.name != name) continue;
    // Two lines of one name are refused even when their values agree, so no reader has to choose
    // between them.
    if (value) throw ManifestError("A(z) \"" + std::string(name) + "\" sor többször szerepel");
    value = line.value;
    line.taken = true;
  }
  return value;
}

std::string_view SignedFields::Single(std::string_view name) {
  const std::optional<std::string_view> value = Optional(name);
  if (!value) throw ManifestError("Hiányzik a(z) \"" + std::string(name) + "\" sor");
  return *value;
}

std::vector<std::string_view> SignedFields::All(std::string_view name) {
  std::vector<std::string_view> values;
  for (Line& line : lines_)
    if (line.name == name) {
      values.push_back(line.value);
      line.taken = true;
    }
  return values;
}

void SignedFields::Finish(unsigned newest) {
  // Names that the text itself declares as not to be ignored.
  std::vector<std::string_view> critical;
  // In a known format "critical" gets no special reading: unless the reader took it, it is refused
  // below like any unknown line. In a newer format, All also marks the "critical" lines as taken.
  if (format_ > newest)
    for (std::string_view names : All("critical"))
      for (std::size_t at = 0; at < names.size();) {
        const auto end = std::min(names.find(' ', at), names.size());
        if (end > at) critical.push_back(names.substr(at, end - at));
        at = end + 1;
      }
  for (const Line& line : lines_) {
    if (line.taken) continue;
    if (format_ <= newest)
      throw ManifestError("Ismeretlen sor: \"" + std::string(line.name) + "\"");
    // With `newest` 2, a format 3 text with "scope: x" passes if the reader does not know that
    // line, but is refused once "critical: scope" is there too.
    if (std::find(critical.begin(), critical.end(), line.name) != critical.end())
      throw ManifestError("Az állomány újabb formátumú (" + std::to_string(format_) +
                          "), és olyan sort tartalmaz, amelyet ez a frissítő nem ismer: \"" +
                          std::string(line.name) + "\"; frissítse a frissítőt!");
  }
}

std::string_view UncheckedValue(std::string_view text, std::string_view name) {
  // The leading line break keeps the heading from matching, and also a name that merely ends in
  // the wanted one.
  const std::string wanted = "\n" + std::string(name) + ": ";
  const auto at = text.find(wanted);
  if (at == std::string_view::npos) return {};
  const auto start = at + wanted.size();
  // Without a further line break the count is larger than what remains, and substr stops at the
  // end of the text.
  return text.substr(start, text.find('\n', start) - start);
}

bool ParseCount(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Every character must be used: "12x" fails although `value` may already hold 12, so callers
  // must not use it after false. Leading zeros pass, and "007" reads as 7.
  return ec == std::errc() && end == text.data() + text.size();
}

std::string ManifestStamp(std::time_t time) {
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Tests the shape alone: "2026-99-99T99:99:99Z" passes here, and StampTime is what refuses it.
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
  // timegm reads the fields as UTC, so the machine's time zone does not shift the result. It also
  // carries a second of 60 into the next minute, which the comparison below then refuses.
  const std::time_t time = timegm(&utc);
  // timegm carries a 31st of February into March: only a stamp that reads back is a time.
  if (ManifestStamp(time) != s) return std::nullopt;
  return time;
}

}  // namespace plq
