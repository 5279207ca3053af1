/*
 * Turns dates, times and numbers into the program's fixed text forms and reads such forms back.
 * The readers share one scheme: a scanner gets the text and a position, moves the position past
 * what it accepts and fills the DateTime once its range checks have passed; the caller then
 * insists that the whole trimmed text was used. Invalid input gives nullopt, not an exception.
 * Grouping works on bare digit strings, so signs and fractions are added outside it. Nothing is
 * kept between calls.
 */
#include "uilib/formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "uilib/words.h"

namespace plq {
namespace {

// std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 2 is March 2024. It
// has no milliseconds, hence the extra parameter.
DateTime FromTm(const std::tm& tm, int msec) {
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec;
  dt.msec = msec;
  return dt;
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table unchecked, so it must be 1 to 12 already.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Reads an unsigned decimal number of at most `maxDigits` digits at text[pos].
bool ReadNumber(std::string_view text, size_t& pos, int maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // One digit too many fails the read instead of staying for the caller: with a limit of 2,
    // "123" is refused, not read as 12. The limit also keeps the value from overflowing.
    if (static_cast<int>(pos - start) == maxDigits) return false;
    value = value * 10 + (text[pos++] - '0');
  }
  return pos > start;
}

// "yyyy.M.d" with an optional closing "."; the position stops after it.
bool ScanDate(std::string_view text, size_t& pos, DateTime& dt) {
  int y, m, d;
  if (!ReadNumber(text, pos, 4, y) || pos >= text.size() || text[pos++] != '.') return false;
  if (!ReadNumber(text, pos, 2, m) || pos >= text.size() || text[pos++] != '.') return false;
  if (!ReadNumber(text, pos, 2, d)) return false;
  if (pos < text.size() && text[pos] == '.') ++pos;
  // The value is tested, not the digits typed: 24 and 0024 both become 2024.
  if (y < 100) y += 2000;  // a two-digit year is of this century
  // The month test must precede DaysInMonth, which relies on it. dt is written after all tests, so
  // a failed scan leaves it unchanged.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  dt.year = y;
  dt.month = m;
  dt.day = d;
  return true;
}

// "h", "h:n", "h:n:s" or "h:n:s.zzz".
bool ScanTime(std::string_view text, size_t& pos, DateTime& dt) {
  int h, n = 0, s = 0, ms = 0;
  if (!ReadNumber(text, pos, 2, h)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!ReadNumber(text, pos, 2, n)) return false;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadNumber(text, pos, 2, s)) return false;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!ReadNumber(text, pos, 3, ms)) return false;
      }
    }
  }
  // Milliseconds need no test: three digits cannot exceed 999.
  if (h > 23 || n > 59 || s > 59) return false;
  dt.hour = h;
  dt.minute = n;
  dt.second = s;
  dt.msec = ms;
  return true;
}

// The whole trimmed text must be what `scan` reads.
std::optional<DateTime> ParseWhole(std::string_view text,
                                   bool (*scan)(std::string_view, size_t&, DateTime&)) {
  const std::string t = TrimControl(text);
  DateTime dt;
  size_t pos = 0;
  if (!scan(t, pos, dt) || pos != t.size()) return std::nullopt;
  return dt;
}

std::string GroupThousands(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes where the digits still to come are a multiple of three: "1234567" is split at i
    // = 1 and i = 4. Without i > 0, "123" would start with a space.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace

DateTime DateTime::Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm;
  localtime_r(&ts.tv_sec, &tm);
  // Division cuts off rather than rounds, so the result stays within 0 to 999.
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 1000000));
}

DateTime DateTime::FromUnix(std::int64_t secondsSinceEpoch) {
  time_t t = static_cast<time_t>(secondsSinceEpoch);
  std::tm tm;
  localtime_r(&t, &tm);
  return FromTm(tm, 0);
}

std::string FormatShortDate(const DateTime& dt) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d.", dt.year, dt.month, dt.day);
  return buf;
}

std::string FormatLongTime(const DateTime& dt) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", dt.hour, dt.minute, dt.second);
  return buf;
}

std::string FormatDateTime(const DateTime& dt) {
  // Milliseconds count too: half a second past midnight still shows "0:00:00".
  if (dt.IsMidnight()) return FormatShortDate(dt);
  return FormatShortDate(dt) + " " + FormatLongTime(dt);
}

std::string FormatStamp(const DateTime& dt) {
  char buf[40];
  // The hour is padded here, unlike in FormatLongTime; otherwise "9:" would sort after "10:".
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", dt.year, dt.month, dt.day,
                dt.hour, dt.minute, dt.second);
  return buf;
}

std::optional<DateTime> ParseDate(std::string_view text) {
  return ParseWhole(text, ScanDate);
}

std::optional<DateTime> ParseTime(std::string_view text) {
  return ParseWhole(text, ScanTime);
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
  std::string t = TrimControl(text);
  DateTime dt;
  size_t pos = 0;
  // ParseTime starts again from the whole text, so it does not matter how far the failed scan
  // moved pos.
  if (!ScanDate(t, pos, dt)) return ParseTime(t);  // a time alone is on the zero day
  if (pos == t.size()) return dt;
  if (t[pos] != ' ') return std::nullopt;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  if (!ScanTime(t, pos, dt) || pos != t.size()) return std::nullopt;
  return dt;
}

std::string FormatThousands(std::int64_t value) {
  // Through unsigned arithmetic, so the most negative value has its digits too.
  std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  std::string digits = GroupThousands(std::to_string(magnitude));
  // The sign is added after grouping; counted as a digit, it would turn -123 into "- 123".
  return value < 0 ? "-" + digits : digits;
}

std::string FormatDecimal(double value, int decimals) {
  // Clamped before use as a size: a negative count cast directly would become enormous.
  const size_t places = static_cast<size_t>(std::clamp(decimals, 0, 30));
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
  // The shortest text that reads back as the value, rounded half away from zero: 2.675 shows
  // as 2,68, as the user reads it. to_chars, not printf: the result must not follow the locale.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (ec != std::errc()) return {};
  const std::string text(buf, end);
  const size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // Must be read before the resize cuts this digit off. The first dropped digit alone decides.
  const bool roundUp = fraction.size() > places && fraction[places] >= '5';
  fraction.resize(places, '0');
  // With the point left out, a carry can run from the fraction into the whole part.
  std::string digits = text.substr(0, point) + fraction;
  if (roundUp) {
    // Trailing nines become zeros and the digit before them goes up. For 9.995 with 2 places,
    // "999" becomes "000", no digit is left to raise, and the added 1 gives "1000", shown as
    // 10,00.
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits = "1" + digits;
    else
      ++digits[i - 1];
  }
  // A value rounded to nothing loses its sign: -0.004 with 2 places shows 0,00.
  const bool negative = std::signbit(value) && digits.find_first_not_of('0') != std::string::npos;
  const std::string whole = GroupThousands(digits.substr(0, digits.size() - places));
  return (negative ? "-" : "") + whole +
         (places ? "," + digits.substr(digits.size() - places) : "");
}

std::optional<double> ParseDecimal(std::string_view text) {
  std::string t = TrimControl(text);
  if (t.empty()) return std::nullopt;
  // Only the program's own form: optional sign, digits, optional comma and digits, exponent.
  std::string c;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') c += t[i++];
  // Counts digits on both sides of the comma, so "5," and ",5" pass while "-" and "," do not.
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], ++digits;
  if (i < t.size() && t[i] == ',') {
    c += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    c += t[i++];
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++], ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  // Grouping spaces end up here too: "1 234,5" is refused.
  if (i != t.size()) return std::nullopt;
  double value = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is skipped. A number outside the
  // range of double, such as 1e999, gives nullopt through ec.
  auto [end, ec] = std::from_chars(c.data() + (c[0] == '+'), c.data() + c.size(), value);
  if (ec != std::errc() || end != c.data() + c.size()) return std::nullopt;
  return value;
}

// 1023 B, 1.5 KiB, 12.0 MiB, 1.0 GiB.
std::string FormatByteSize(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB with a growing number.
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
  }
  std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  // The program's decimal comma, whatever the C locale says.
  std::string shown = text;
  if (auto point = shown.find('.'); point != std::string::npos) shown[point] = ',';
  return shown;
}

}  // namespace plq
