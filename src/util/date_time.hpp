#pragma once
// Local date-times with microseconds, their standard text forms and a lenient
// parser for the forms this program and its users write.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vitrel::util {

// How a calculation time is shown to the user: "02.01.2024 03:04:05".
inline constexpr std::string_view shown_time_format = "%d.%m.%Y %H:%M:%S";

struct DateTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, microsecond = 0;

  static DateTime now();  // local time

  // "YYYY-MM-DD HH:MM:SS" (separator ' ') or ISO 8601 ('T'), followed by
  // ".ffffff" when the microseconds are not zero.
  std::string isoformat(char separator = 'T') const;
  // strftime-style text: supports %Y %y %m %d %H %M %S and %%.
  std::string strftime(std::string_view format) const;

  auto operator<=>(const DateTime&) const = default;
};

// Parses "2024-01-02 03:04:05", "2024-01-02T03:04:05.250000", "2024-01-02",
// "2024/01/02 03:04", "01/02/24, 03:04" (month/day/year) and the like; absent
// when the text is not a valid date-time.
std::optional<DateTime> parse_date_time(std::string_view text);

}  // namespace vitrel::util
