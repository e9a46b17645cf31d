/*
 * Supplies the current time through a replaceable source and converts between Unix milliseconds
 * and calendar fields. The static functions fetch the source under a mutex but call it after the
 * mutex is released, on their own shared pointer. The conversions use no source and no shared
 * state; they do proleptic Gregorian arithmetic in UTC, and local time is just the instant shifted
 * by an offset.
 */
#include "platform/time/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace pobo {
namespace {

// Being local to the function, the mutex is built on first use, so code that runs during static
// initialisation can already ask for the time.
std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

// Hands out a bare reference to the shared pointer, so hold sourceMutex() for as long as it is
// used.
std::shared_ptr<ClockSource>& currentSource() {
  static std::shared_ptr<ClockSource> s = std::make_shared<SystemClockSource>();
  return s;
}

// The first day of a month; months past 12 or before 1 count on into the next or previous years.
std::chrono::year_month monthOf(int year, int month) {
  using namespace std::chrono;
  // Counting from January makes the overflow work: month 14 of 2024 is January plus 13 months,
  // February 2025, and month 0 is December 2023.
  return year_month{std::chrono::year{year}, January} + months{month - 1};
}

}  // namespace

int64_t SystemClockSource::utcMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClockSource::localOffsetMinutes(int64_t ms) const {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  // localtime_r fills this local struct instead of a shared static one, so threads do not
  // overwrite each other's result.
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is in seconds east of UTC, daylight saving included: 7200 becomes 120.
  return static_cast<int>(local.tm_gmtoff / 60);
}

void ManualClockSource::setUtc(int year, int month, int day, int hour, int minute, int second) {
  now_ = Clock::toUnixMillis(year, month, day, hour, minute, second);
}

int64_t Clock::utcMillis() {
  return source()->utcMillis();
}

DateTime Clock::utcNow() {
  return fromUnixMillis(utcMillis());
}

DateTime Clock::localNow() {
  // One source and one instant serve both calls, so the offset belongs to the time it is added to,
  // even if the source is replaced meanwhile.
  auto src = source();
  int64_t ms = src->utcMillis();
  return fromUnixMillis(ms, src->localOffsetMinutes(ms));
}

DateTime Clock::fromUnixMillis(int64_t ms, int offsetMinutes) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{ms + int64_t{offsetMinutes} * 60000}};
  // Rounds down, not towards zero, so times before 1970 keep a positive time of day: -1 ms is
  // 23:59:59.999 on 31 December 1969.
  const sys_days midnight = floor<days>(t);
  const year_month_day date{midnight};
  const hh_mm_ss<milliseconds> time{t - midnight};
  DateTime d;
  d.year = static_cast<int>(date.year());
  d.month = static_cast<int>(static_cast<unsigned>(date.month()));
  d.day = static_cast<int>(static_cast<unsigned>(date.day()));
  d.hour = static_cast<int>(time.hours().count());
  d.minute = static_cast<int>(time.minutes().count());
  d.second = static_cast<int>(time.seconds().count());
  d.millisecond = static_cast<int>(time.subseconds().count());
  d.weekday = static_cast<int>(weekday{midnight}.c_encoding());
  return d;
}

int64_t Clock::toUnixMillis(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  // Days past the month's end (or before its start) count on, as the hours and minutes do.
  const sys_days date = sys_days{monthOf(year, month) / 1} + days{day - 1};
  return duration_cast<milliseconds>(date.time_since_epoch() + hours{hour} + minutes{minute} +
                                     seconds{second})
      .count();
}

int Clock::daysInMonth(int year, int month) {
  using namespace std::chrono;
  // The month is normalised first, so month 14 of 2023 means February 2024 and gives 29.
  return static_cast<int>(static_cast<unsigned>((monthOf(year, month) / last).day()));
}

void Clock::setSource(std::shared_ptr<ClockSource> s) {
  std::lock_guard lock(sourceMutex());
  currentSource() = s ? std::move(s) : std::make_shared<SystemClockSource>();
}

std::shared_ptr<ClockSource> Clock::source() {
  std::lock_guard lock(sourceMutex());
  // The copy keeps the source alive for the caller after setSource has put another in its place.
  return currentSource();
}

}  // namespace pobo
