/*
 * Supplies the time from a replaceable source and converts between Unix milliseconds and calendar
 * dates with integer arithmetic. The source is a shared pointer guarded by a mutex; readers take a
 * copy and query it outside the lock, so a source replaced meanwhile lives until they are done.
 * The conversions use no shared state.
 */
#include "platform/time/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace pobo {
namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}

// A function static is built on first use, so the clock also works during the static
// initialization of other files. Callers hold sourceMutex() while they use the reference.
std::shared_ptr<ClockSource>& currentSource() {
  static std::shared_ptr<ClockSource> s = std::make_shared<SystemClockSource>();
  return s;
}

// Days since 1970-01-01 for a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, 0 for March 1. For 1970-01-01 it is (153 * 10 + 2) / 5 = 306, and
  // the lines below then come to day 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int64_t SystemClockSource::utcMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int SystemClockSource::localOffsetMinutes(int64_t ms) const {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is in seconds and includes daylight saving time in force at that instant.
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
  // One source answers both questions, so the time and the offset belong together even if
  // setSource() runs in between.
  auto src = source();
  int64_t ms = src->utcMillis();
  return fromUnixMillis(ms, src->localOffsetMinutes(ms));
}

DateTime Clock::fromUnixMillis(int64_t ms, int offsetMinutes) {
  ms += static_cast<int64_t>(offsetMinutes) * 60000;
  // Rounds down, also before 1970, so that rem is never negative: ms = -1 gives day -1 and rem
  // 86399999, which is 23:59:59.999 of the day before.
  int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
  int64_t rem = ms - days * 86400000;
  DateTime d;
  d.hour = static_cast<int>(rem / 3600000);
  d.minute = static_cast<int>(rem / 60000 % 60);
  d.second = static_cast<int>(rem / 1000 % 60);
  d.millisecond = static_cast<int>(rem % 1000);
  // Adding 11 keeps the sum positive for negative days: day 0 gives 11 % 7 = 4, Thursday, and day
  // -1 gives 10 % 7 = 3, Wednesday.
  d.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // civil_from_days
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March = 0, so 10 and 11 are January and February, and the year goes up
  // by one for them below.
  const unsigned mp = (5 * doy + 2) / 153;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(y + (d.month <= 2));
  return d;
}

int64_t Clock::toUnixMillis(int year, int month, int day, int hour, int minute, int second) {
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + minute) * 60000 + static_cast<int64_t>(second) * 1000;
}

int Clock::daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[(month - 1) % 12];
}

void Clock::setSource(std::shared_ptr<ClockSource> s) {
  std::lock_guard lock(sourceMutex());
  currentSource() = s ? std::move(s) : std::make_shared<SystemClockSource>();
}

std::shared_ptr<ClockSource> Clock::source() {
  std::lock_guard lock(sourceMutex());
  return currentSource();
}

}  // namespace pobo
