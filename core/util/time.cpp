/*
 * Converts between UTC calendar text and milliseconds since the Unix epoch: the formatter walks
 * forward from 1970 year by year and then month by month, while the lenient parser splits the text
 * into numbers and counts days with the closed-form days_from_civil.
 */
#include "core/util/time.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace kestrane::util {
namespace {

// Succeeds only when all of `text` is one in-range number of T; empty text or trailing characters
// give nullopt.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::int64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

// Negative input is clamped to the epoch. Example: 86 401 500 ms is day 1, second 1, millisecond
// 500, so 1970-01-02T00:00:01.500Z.
std::string format_timestamp(std::int64_t epoch_ms) {
  if (epoch_ms < 0) epoch_ms = 0;
  std::int64_t secs = epoch_ms / 1000;
  int millis = static_cast<int>(epoch_ms % 1000);
  std::int64_t days = secs / 86400;
  std::int64_t sod = secs % 86400;
  std::int64_t year = 1970;
  for (;;) {
    std::int64_t len = is_leap(year) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  for (; month < 12; ++month) {
    int len = kMonthDays[month] + (month == 1 && is_leap(year) ? 1 : 0);
    if (days < len) break;
    days -= len;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02lldT%02lld:%02lld:%02lld.%03dZ", static_cast<long long>(year),
                month + 1, static_cast<long long>(days) + 1, static_cast<long long>(sod / 3600),
                static_cast<long long>((sod % 3600) / 60), static_cast<long long>(sod % 60), millis);
  return buf;
}

// Shifts the year to start in March so that a leap day ends its year, then counts 400-year eras of
// 146097 days; the last term makes 1970-01-01 day 0: era 4, year of era 369, day of year 306, day
// of era 135080, and 4*146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Cuts at the first '+', else at the first 'Z', then at the first '.', and needs a 'T'; a negative
// offset stays in the seconds and makes them fail to parse.
std::optional<std::int64_t> parse_lenient_timestamp(std::string_view text) {
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  else if (auto z = text.find('Z'); z != std::string_view::npos) text = text.substr(0, z);
  if (auto dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  auto t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  std::string_view date = text.substr(0, t), time = text.substr(t + 1);

  // Returns how many of the three parts it found; fewer separators give a count under 3.
  auto split = [](std::string_view s, char sep, std::string_view out[3]) {
    for (int i = 0; i < 3; ++i) {
      auto p = s.find(sep);
      if (i < 2 && p == std::string_view::npos) {
        out[i] = s;
        return i + 1;
      }
      out[i] = s.substr(0, p);
      if (p == std::string_view::npos) return i + 1;
      s = s.substr(p + 1);
    }
    return 3;
  };
  std::string_view d[3], h[3];
  if (split(date, '-', d) < 3 || split(time, ':', h) < 3) return std::nullopt;
  std::string_view year_text = d[0];
  if (year_text.starts_with('+')) year_text.remove_prefix(1);
  if (d[0].empty() || year_text.starts_with('+')) return std::nullopt;
  auto year = parse_number<std::int32_t>(year_text);
  auto month = parse_number<std::uint32_t>(d[1]);
  auto day = parse_number<std::uint32_t>(d[2]);
  auto hour = parse_number<std::uint64_t>(h[0]);
  auto minute = parse_number<std::uint64_t>(h[1]);
  auto second = parse_number<std::uint64_t>(h[2]);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Ranges only, not the calendar: 2025-02-31 rolls on to 2025-03-03, and an hour of 25 lands in
  // the next day.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // Saturate absurd hour values instead of overflowing.
  if (*hour > 1'000'000'000ULL || *minute > 1'000'000'000ULL || *second > 1'000'000'000ULL) return std::nullopt;
  std::int64_t days = days_from_civil(*year, *month, *day);
  std::int64_t secs = days * 86400 + static_cast<std::int64_t>(*hour) * 3600 + static_cast<std::int64_t>(*minute) * 60 +
                      static_cast<std::int64_t>(*second);
  return secs * 1000;
}

}  // namespace kestrane::util
