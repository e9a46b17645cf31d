/*
 * Checks conversions between Unix milliseconds and civil dates, a replaceable clock source and a
 * seeded random generator. The date tests go through Clock's static functions in both directions
 * and compare the fields. Clock source and random seed are state shared behind static calls, so
 * the tests that depend on them set them first.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/random/Random.h"
#include "platform/time/Clock.h"

namespace pobo {
namespace {

TEST(Clock, CivilDatesRoundTripAcrossLeapYearsAndOffsets) {
  struct Case {
    int y, m, d, h;
  } cases[] = {{1970, 1, 1, 0},    {2024, 2, 29, 23}, {2024, 3, 1, 0},
               {2026, 12, 31, 12}, {2000, 2, 29, 5},  {2100, 3, 1, 1}};
  for (auto c : cases) {
    int64_t ms = Clock::toUnixMillis(c.y, c.m, c.d, c.h);
    DateTime t = Clock::fromUnixMillis(ms);
    EXPECT_EQ(t.year, c.y);
    EXPECT_EQ(t.month, c.m);
    EXPECT_EQ(t.day, c.d);
    EXPECT_EQ(t.hour, c.h);
  }
  // 2026-12-23 is a Wednesday; local time one hour ahead crosses midnight.
  DateTime wed = Clock::fromUnixMillis(Clock::toUnixMillis(2026, 12, 23, 23, 30), 60);
  // 23:30 plus 60 minutes is 00:30 on the 24th, a Thursday, so weekday 4 counts Monday as 1.
  EXPECT_EQ(wed.day, 24);
  EXPECT_EQ(wed.hour, 0);
  EXPECT_EQ(wed.weekday, 4);
  EXPECT_EQ(Clock::daysInMonth(2024, 2), 29);
  EXPECT_EQ(Clock::daysInMonth(2026, 2), 28);
  // Century years are leap years only when 400 divides them: 2000 has the extra day, 2100 does
  // not.
  EXPECT_EQ(Clock::daysInMonth(2000, 2), 29);
  EXPECT_EQ(Clock::daysInMonth(2100, 2), 28);
}

TEST(Clock, DatesBeforeNineteenSeventyAndDaysPastAMonthsEnd) {
  // One millisecond before the epoch needs division that rounds down; rounding toward zero would
  // stay on 1 January 1970.
  DateTime before = Clock::fromUnixMillis(-1);
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.month, 12);
  EXPECT_EQ(before.day, 31);
  EXPECT_EQ(before.hour, 23);
  EXPECT_EQ(before.minute, 59);
  EXPECT_EQ(before.second, 59);
  EXPECT_EQ(before.millisecond, 999);
  EXPECT_EQ(before.weekday, 3);  // a Wednesday
  EXPECT_EQ(Clock::toUnixMillis(1969, 12, 31, 23, 59, 59), -1000);
  // Day 0 is the previous month's last; day 32 of January is the 1st of February.
  EXPECT_EQ(Clock::toUnixMillis(2024, 3, 0), Clock::toUnixMillis(2024, 2, 29));
  EXPECT_EQ(Clock::toUnixMillis(2026, 1, 32), Clock::toUnixMillis(2026, 2, 1));
  EXPECT_EQ(Clock::toUnixMillis(2026, 13, 1), Clock::toUnixMillis(2027, 1, 1));
  EXPECT_EQ(Clock::toUnixMillis(2026, 12, 31, 24), Clock::toUnixMillis(2027, 1, 1));
  EXPECT_EQ(Clock::daysInMonth(2026, 4), 30);
  EXPECT_EQ(Clock::daysInMonth(2026, 12), 31);
}

TEST(Clock, ManualSourceDrivesUtcAndLocalDates) {
  auto manual = std::make_shared<ManualClockSource>();
  manual->setUtc(2026, 3, 1, 0, 30);
  manual->setOffsetMinutes(-60);
  Clock::setSource(manual);
  EXPECT_EQ(Clock::utcNow().day, 1);
  // 00:30 UTC less 60 minutes is 23:30 the day before.
  EXPECT_EQ(Clock::localNow().day, 28);  // Feb 28 locally
  manual->advanceMillis(24LL * 3600 * 1000);
  EXPECT_EQ(Clock::utcNow().day, 2);
  // The source outlives the test, so the manual one is taken out again.
  Clock::setSource(nullptr);
}

TEST(Random, IntegerRangesIncludeBothEndsAndSeedsReplay) {
  Random::seed(7);
  std::map<int, int> seen;
  for (int i = 0; i < 5000; ++i) {
    int v = Random::range(0, 4);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 4);
    ++seen[v];
  }
  // The loop already bounds the values to 0..4, so five distinct ones prove that both ends occur.
  EXPECT_EQ(seen.size(), 5u);
  for (int i = 0; i < 1000; ++i) {
    float f = Random::rangeFloat(84.7f, 610.2f);
    ASSERT_GE(f, 84.7f);
    ASSERT_LE(f, 610.2f);
  }
  Random::seed(99);
  int a = Random::range(25, 39);
  float b = Random::rangeFloat(0, 1);
  // Seeding again must restart the whole sequence, so the draws repeat in the same order.
  Random::seed(99);
  EXPECT_EQ(Random::range(25, 39), a);
  EXPECT_EQ(Random::rangeFloat(0, 1), b);
}

}  // namespace
}  // namespace pobo
