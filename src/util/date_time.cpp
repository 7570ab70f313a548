/*
 * Holds calendar times as plain fields, with no time zone, and converts them to and from text.
 * Formatting works on the fields directly and is independent of the locale. Parsing goes in three
 * steps: a pattern picks the order of the date parts, the optional time is read from the same
 * match, and the ranges are checked last, so an impossible date gives nullopt.
 */
#include "util/date_time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>

#include <fmt/format.h>

namespace vitrel::util {

DateTime DateTime::now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto micro =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  // tm counts years from 1900 and months from 0. The fraction is taken separately, since time_t
  // holds whole seconds, and a negative remainder is shifted into 0 to 999999.
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min,         local.tm_sec,     static_cast<int>(micro < 0 ? micro + 1000000 : micro)};
}

std::string DateTime::isoformat(char separator) const {
  std::string text = fmt::format("{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}", year, month, day, separator, hour,
                                 minute, second);
  // A zero fraction is left out, so the length of the text varies; 25 microseconds give ".000025".
  if (microsecond != 0) text += fmt::format(".{:06d}", microsecond);
  return text;
}

// Handles only the codes listed here. An unknown one is copied with its percent sign ("%j" stays
// "%j"), and so is a single '%' at the end.
std::string DateTime::strftime(std::string_view format) const {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'Y': out += fmt::format("{:04d}", year); break;
      case 'y': out += fmt::format("{:02d}", year % 100); break;
      case 'm': out += fmt::format("{:02d}", month); break;
      case 'd': out += fmt::format("{:02d}", day); break;
      case 'H': out += fmt::format("{:02d}", hour); break;
      case 'M': out += fmt::format("{:02d}", minute); break;
      case 'S': out += fmt::format("{:02d}", second); break;
      case '%': out += '%'; break;
      default: out += '%'; out += format[i];
    }
  }
  return out;
}

namespace {

bool valid(const DateTime& t) {
  static constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.day < 1) return false;
  // 2024 and 2000 are leap years, 1900 is not, so 1900-02-29 is rejected.
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  const int limit = days_in_month[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day <= limit && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
         t.second < 60 && t.microsecond >= 0 && t.microsecond < 1000000;
}

// Fraction digits as microseconds ("25" -> 250000).
int microseconds_from(const std::string& digits) {
  // Extra digits are cut, not rounded: "1234567" gives 123456.
  std::string six = digits.substr(0, 6);
  while (six.size() < 6) six += '0';
  return std::stoi(six);
}

// Groups that took no part in the match leave the field of `t` as it was.
void read_time(const std::smatch& m, std::size_t first, DateTime& t) {
  if (m[first].matched) t.hour = std::stoi(m[first]);
  if (m[first + 1].matched) t.minute = std::stoi(m[first + 1]);
  if (m[first + 2].matched) t.second = std::stoi(m[first + 2]);
  if (m[first + 3].matched) t.microsecond = microseconds_from(m[first + 3]);
}

}  // namespace

std::optional<DateTime> parse_date_time(std::string_view input) {
  const std::string text(input);
  // Adds groups 4 to 7 to each pattern, after the three date groups; read_time is called with 4
  // for that reason. A new group in a date pattern would shift them.
  static const std::string time_part = R"((?:[ T,]+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*)";
  static const std::regex year_first(R"(\s*(\d{4})[-/.](\d{1,2})[-/.](\d{1,2}))" + time_part);
  // The separator decides the order: 03/04/2021 is March 4, while 03.04.2021 is 3 April.
  static const std::regex month_first(R"(\s*(\d{1,2})/(\d{1,2})/(\d{2}|\d{4}))" + time_part);
  static const std::regex day_first(R"(\s*(\d{1,2})\.(\d{1,2})\.(\d{4}))" + time_part);
  std::smatch m;
  DateTime t;
  try {
    if (std::regex_match(text, m, year_first)) {
      t.year = std::stoi(m[1]);
      t.month = std::stoi(m[2]);
      t.day = std::stoi(m[3]);
    } else if (std::regex_match(text, m, month_first)) {
      t.month = std::stoi(m[1]);
      t.day = std::stoi(m[2]);
      t.year = std::stoi(m[3]);
      // 68 becomes 2068 and 69 becomes 1969.
      if (m[3].length() == 2) t.year += t.year < 69 ? 2000 : 1900;  // as strptime's %y
    } else if (std::regex_match(text, m, day_first)) {
      t.day = std::stoi(m[1]);
      t.month = std::stoi(m[2]);
      t.year = std::stoi(m[3]);
    } else {
      return std::nullopt;
    }
    read_time(m, 4, t);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The patterns only count digits, so month 13 or hour 25 gets this far.
  if (!valid(t)) return std::nullopt;
  return t;
}

}  // namespace vitrel::util
