#include "report/mime_message.h"

#include <cstdio>
#include <ctime>

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/format_text.h"
#include "report/texts.h"

namespace plq {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kCharset = "ISO-8859-2";
constexpr std::size_t kMaxWord = 75;  // RFC 2047 limit of one encoded word

bool IsPrintableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

// Characters that stay as they are inside a "Q" word in any header position (RFC 2047 5(3)).
bool IsQSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

std::string Hex(unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  return {'=', digits[c >> 4], digits[c & 15]};
}

// One source byte as it appears inside a "Q" word.
std::string QChar(unsigned char c) {
  if (c == ' ') return "_";
  if (IsQSafe(c)) return std::string(1, static_cast<char>(c));
  return Hex(c);
}

}  // namespace

std::string EncodeHeaderText(std::string_view text) {
  if (IsPrintableAscii(text) && text.find("=?") == std::string_view::npos) return std::string(text);
  const std::string prefix = std::string("=?") + kCharset + "?Q?";
  const std::string suffix = "?=";
  std::string latin2 = Utf8ToLatin2(text);
  std::string out, word;
  for (unsigned char c : latin2) {
    std::string piece = QChar(c);
    if (prefix.size() + word.size() + piece.size() + suffix.size() > kMaxWord) {
      out += prefix + word + suffix + kCrLf + " ";  // folded: the next word on its own line
      word.clear();
    }
    word += piece;
  }
  return out + prefix + word + suffix;
}

std::string FormatMailbox(const MailAddress& mailbox) {
  const std::string& a = mailbox.address;
  if (a.empty() || a.find_first_of("\r\n<> \t\"") != std::string::npos || !IsPrintableAscii(a))
    throw Error(Fmt(texts::kBadMailAddress, a));
  if (mailbox.displayName.empty()) return "<" + a + ">";
  std::string name;
  if (IsPrintableAscii(mailbox.displayName) &&
      mailbox.displayName.find("=?") == std::string::npos) {
    name = "\"";
    for (char c : mailbox.displayName) {
      if (c == '"' || c == '\\') name += '\\';
      name += c;
    }
    name += "\"";
  } else {
    name = EncodeHeaderText(mailbox.displayName);
  }
  return name + " <" + a + ">";
}

std::string FormatMailDate(const DateTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);  // fills weekday and the zone's offset
  std::tm filled{};
  localtime_r(&t, &filled);
  // Names fixed in English: the process locale must not leak into a protocol header.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long offset = filled.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                days[filled.tm_wday], filled.tm_mday, months[filled.tm_mon], filled.tm_year + 1900,
                filled.tm_hour, filled.tm_min, filled.tm_sec, sign, offset / 60, offset % 60);
  return buf;
}

namespace {

// A blank or tab at the end of an encoded line would be lost in transit: encode it.
void EncodeTrailingBlank(std::string& line) {
  if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    unsigned char last = static_cast<unsigned char>(line.back());
    line.pop_back();
    line += Hex(last);
  }
}

}  // namespace

std::string QuotedPrintable(std::string_view bytes) {
  std::string out, line;
  // A blank before a hard break or the end must be encoded; when its code no longer fits the
  // 76 characters, it moves to a line of its own behind a soft break.
  auto encodeLastBlank = [&] {
    EncodeTrailingBlank(line);
    if (line.size() > 76) {
      out += line.substr(0, line.size() - 3) + "=\r\n";
      line.erase(0, line.size() - 3);
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      encodeLastBlank();
      out += line + kCrLf;
      line.clear();
      ++i;
      continue;
    }
    std::string piece = (c == '=' || c < 32 || c > 126) && c != '\t' ? Hex(c) : std::string(1, c);
    if (line.size() + piece.size() > 75) {
      // Before a soft break a blank is not trailing and stays as it is.
      out += line + "=\r\n";
      line.clear();
    }
    line += piece;
  }
  encodeLastBlank();
  return out + line;
}

std::string BuildMimeMessage(const MailMessage& message, std::string_view boundaryTag) {
  const std::string mixed = "=_mixed_" + std::string(boundaryTag);
  const std::string alternative = "=_alt_" + std::string(boundaryTag);
  std::string m;
  auto header = [&](const std::string& name, const std::string& value) {
    m += name + ": " + value + kCrLf;
  };
  header("From", FormatMailbox(message.from));
  header("To", FormatMailbox(message.to));
  header("Subject", EncodeHeaderText(message.subject));
  header("Date", FormatMailDate(message.date));
  header("MIME-Version", "1.0");
  header("Content-Type", "multipart/mixed; boundary=\"" + mixed + "\"");
  m += kCrLf;
  m += "This is a multi-part message in MIME format.";
  m += kCrLf;
  m += kCrLf + std::string("--") + mixed + kCrLf;
  header("Content-Type", "multipart/alternative; boundary=\"" + alternative + "\"");
  m += kCrLf;
  m += kCrLf + std::string("--") + alternative + kCrLf;
  header("Content-Type", std::string("text/html; charset=") + kCharset);
  header("Content-Transfer-Encoding", "quoted-printable");
  m += kCrLf;
  m += QuotedPrintable(Utf8ToLatin2(message.html));
  m += kCrLf + std::string("--") + alternative + "--" + kCrLf;
  m += kCrLf + std::string("--") + mixed + "--" + kCrLf;
  return m;
}

}  // namespace plq
