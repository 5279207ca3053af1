#pragma once
// The program-wide date, time and number formats (short date "yyyy.MM.dd.", long time
// "h:nn:ss", thousand separator space, decimal comma). Plain functions: no global locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plq {

// A local calendar date-time with millisecond precision.
struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, msec = 0;

  static DateTime Now();
  static DateTime FromUnix(std::int64_t secondsSinceEpoch);  // local time
  bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0 && msec == 0; }
  auto operator<=>(const DateTime&) const = default;
};

std::string FormatShortDate(const DateTime& dt);  // 2024.03.05.
std::string FormatLongTime(const DateTime& dt);   // 9:07:03
// Short date, space, long time; the time is left out at exactly midnight.
std::string FormatDateTime(const DateTime& dt);
// "yyyy.mm.dd hh:mm:ss": compares byte-wise in time order.
std::string FormatStamp(const DateTime& dt);

// Parse the program-wide forms: a date, a time, or a date and time. nullopt when invalid.
std::optional<DateTime> ParseDate(std::string_view text);
std::optional<DateTime> ParseTime(std::string_view text);
std::optional<DateTime> ParseDateTime(std::string_view text);

// Integers with a space as thousand separator ("1 234 567").
std::string FormatThousands(std::int64_t value);
// Decimal with comma ("3,14"), `decimals` places, thousand separator space.
std::string FormatDecimal(double value, int decimals);
// A size in bytes as a person reads it: 1023 B, 1,5 KiB, 12,0 MiB, 1,0 GiB.
std::string FormatByteSize(double bytes);
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace plq
