#pragma once
// Wall-clock dates for the game (day changes, ledger keys). Game code never reads the system
// clock directly: it asks Clock, which tests replace with a manual one. Thread-safe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pobo {

struct DateTime {
  int year = 1970, month = 1, day = 1;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int weekday = 4;  // 0 = Sunday
};

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual int64_t utcMillis() const = 0;
  // Offset of local time from UTC, in minutes, at that instant.
  virtual int localOffsetMinutes(int64_t utcMillis) const = 0;
};

class SystemClockSource : public ClockSource {
 public:
  int64_t utcMillis() const override;
  int localOffsetMinutes(int64_t utcMillis) const override;
};

// A clock the test sets by hand.
class ManualClockSource : public ClockSource {
 public:
  explicit ManualClockSource(int64_t utcMillis = 0, int offsetMinutes = 0)
      : now_(utcMillis), offset_(offsetMinutes) {}
  int64_t utcMillis() const override { return now_.load(); }
  int localOffsetMinutes(int64_t) const override { return offset_.load(); }
  void set(int64_t utcMillis) { now_ = utcMillis; }
  void setUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  void advanceMillis(int64_t ms) { now_ += ms; }
  void setOffsetMinutes(int m) { offset_ = m; }

 private:
  std::atomic<int64_t> now_;
  std::atomic<int> offset_;
};

class Clock {
 public:
  static int64_t utcMillis();
  static int64_t unixSeconds() { return utcMillis() / 1000; }
  static DateTime utcNow();
  static DateTime localNow();
  static DateTime fromUnixMillis(int64_t ms, int offsetMinutes = 0);
  static int64_t toUnixMillis(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0);
  static int daysInMonth(int year, int month);
  // Replaces the clock; nullptr restores the system clock. Call before threads use it.
  static void setSource(std::shared_ptr<ClockSource> source);
  static std::shared_ptr<ClockSource> source();
};

}  // namespace pobo
