// Day arithmetic, referral codes, the bonus countries and the sign-in dialog's checks.
#include <gtest/gtest.h>

#include "account/Country.h"
#include "account/FBHolder.h"
#include "account/LocalSignIn.h"
#include "platform/log/Log.h"
#include "platform/time/Clock.h"

namespace pobo {
namespace {

// getCurrentDay() leaves its results in the static members curDay and yesterday, which the checks
// read. On the first of a month, yesterday depends on the length of the month before, hence the
// leap year rows.
TEST(FBHolderDays, CurrentDayAndYesterdayFollowTheUtcCalendar) {
  struct Case {
    int year, month, day, hour;
    // In the last row 23:00 plus 120 minutes is 01:00 on March 1 local time, yet the expected day
    // stays 29.
    int offsetMinutes;  // local time must not matter
    int curDay, yesterday;
  };
  const Case cases[] = {
      {2024, 3, 1, 0, 0, 1, 29},       // leap year
      {2023, 3, 1, 12, 0, 1, 28},      // other years
      {2100, 3, 1, 12, 0, 1, 28},      // a century is no leap year ...
      {2000, 3, 1, 12, 0, 1, 29},      // ... unless it is a fourth one
      {2024, 1, 1, 5, 0, 1, 31},       // across the year
      {2024, 5, 1, 5, 0, 1, 30},       // after a 30-day month
      {2024, 5, 15, 5, 0, 15, 14},     // mid-month
      {2024, 2, 29, 23, 120, 29, 28},  // already March 1 in local time, not in UTC
  };
  auto clock = std::make_shared<ManualClockSource>();
  Clock::setSource(clock);
  for (const auto& c : cases) {
    clock->setUtc(c.year, c.month, c.day, c.hour);
    clock->setOffsetMinutes(c.offsetMinutes);
    // A new capture for each row, so a line logged for an earlier row with the same day cannot
    // satisfy the checks below.
    LogCapture log;
    FBHolder fb;
    fb.getCurrentDay();
    EXPECT_EQ(FBHolder::curDay, c.curDay) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(FBHolder::yesterday, c.yesterday) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_TRUE(log.contains("UTC Timezone for current Day: " + std::to_string(c.curDay)));
    EXPECT_TRUE(log.contains("Yesterday is " + std::to_string(c.yesterday)));
  }
  // The clock source and the static days outlive this test, so both are put back for the tests
  // that follow.
  Clock::setSource(nullptr);
  FBHolder::resetClassState();
}

TEST(FBHolderRefID, NamePartThenFiveCharactersOfTheIdFromTheThird) {
  struct Case {
    const char* name;
    const char* userId;
    const char* code;
  };
  // Refused characters are dropped before the name is cut to five: "Dr. A.B" becomes "Dr AB" and
  // gives "dr ab", where cutting first would lose the b. From "XyZ12345" the id part is "Z1234",
  // and the whole code is lower case. Outer blanks go, as in "ada", but one between name and id
  // part stays, as in "abcde 12".
  const Case cases[] = {
      {"ab", "XyZ12345", "abz1234"},
      {"abcdefgh", "12345678", "abcde34567"},  // a long name gives its first five
      {"abcde", "12345678", "abcde34567"},     // exactly five: the whole name
      {"ab élan", "XyZ12345", "ab élz1234"},   // characters, not bytes
      {"ÉMILE ZOLA", "abCDEFGH", "émilecdefg"},
      {" Ada Obi ", "u1", "ada"},  // an id too short to give anything
      {"abcde ", "xx12", "abcde 12"},
      {"ab", "XyZ", "abz"},
      {"Dr. A.B", "XyZ12345", "dr abz1234"},  // characters a database key refuses are left out
      {"a/b#c$d[e]f", "XyZ12345", "abcdez1234"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FBHolder::makeRefID(c.name, c.userId), c.code) << c.name << " / " << c.userId;
}

// The match is on the exact name: another case fails, and so does a longer name that merely starts
// with a listed one, such as "Hong Kong SAR".
TEST(CountryLookup, BonusCountries) {
  struct Case {
    const char* name;
    bool bonus;
  };
  const Case cases[] = {
      {"United Kingdom", true},
      {"United States", true},
      {"United Arab Emirates", true},
      {"Germany", true},
      {"France", true},
      {"Canada", true},
      {"Singapore", true},
      {"Hong Kong", true},
      {"united kingdom", false},
      {"germany", false},
      {"Ghana", false},
      {"Hong Kong SAR", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Country::isBonusCountry(c.name), c.bonus) << c.name;
}

// Numbers are kept as text, so lat 53.8 becomes "53.8". A field absent from the answer, here isp,
// stays empty, and an unknown one is ignored.
TEST(CountryLookup, ReadsTheAnswerByFieldName) {
  auto c = Country::fromJson(
      R"({"status":"success","country":"United Kingdom","countryCode":"GB","city":"Leeds",
          "continent":"Europe","lat":53.8,"lon":-1.55,"unknown":"x"})");
  // Fatal, because the lines below dereference the result.
  ASSERT_TRUE(c);
  EXPECT_EQ(c->country, "United Kingdom");
  EXPECT_EQ(c->continent, "Europe");
  EXPECT_EQ(c->city, "Leeds");
  EXPECT_EQ(c->lat, "53.8");
  EXPECT_EQ(c->isp, "");
  // Valid JSON is not enough: an array, a string or null gives no country, just like text that
  // does not parse.
  for (const char* bad : {"", "not json", "[1,2]", "\"United\"", "null"})
    EXPECT_FALSE(Country::fromJson(bad)) << bad;
}

// checkDisplayName() returns the problem as text, and an empty string means the name is accepted.
// Outer blanks do not count, so "  Ada  " passes while three blanks are as bad as no name.
// Accepted lengths run from 2 to 24 characters.
TEST(LocalSignInChecks, DisplayNames) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"Ada Obi", true},
      {"  Ada  ", true},
      {"Zoë O'Neil-Smith_2", true},
      {"Ngozi Ọkọnkwọ", true},
      {"李小龍", true},
      {"ab", true},
      {"a", false},
      {"   ", false},
      {"", false},
      {"abcdefghijklmnopqrstuvwxy", false},  // 25 characters
      {"abcdefghijklmnopqrstuvwx", true},    // 24
      {"J. Smith", false},                   // '.' cannot be in a database key
      {"a/b", false},
      {"a#b", false},
      {"a$b", false},
      {"a[b]", false},
      {"<script>", false},
      {"tab\there", false},
      {"bad\xC3", false},  // not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkDisplayName(c.name).empty(), c.ok) << c.name << ": " << checkDisplayName(c.name);
}

// Same contract as checkDisplayName(): empty means accepted. Blanks and line ends around the
// address are trimmed, but one inside it is refused. The domain needs a dot, no empty label and no
// leading hyphen, and letters outside ASCII are refused.
TEST(LocalSignInChecks, EmailAddresses) {
  struct Case {
    const char* email;
    bool ok;
  };
  const Case cases[] = {
      {"ada@example.com", true},
      {" ada@example.com ", true},
      {"ada.obi+pobo@mail.example.co.uk", true},
      {"a@b.c", true},
      {"", false},
      {"ada", false},
      {"ada@", false},
      {"@example.com", false},
      {"ada@example", false},
      {"ada@@example.com", false},
      {"ada@ex@ample.com", false},
      {".ada@example.com", false},
      {"ada.@example.com", false},
      {"a..da@example.com", false},
      {"ada@-example.com", false},
      {"ada@example..com", false},
      {"ada obi@example.com", false},
      {"ada@exa mple.com", false},
      {"adà@example.com", false},
      {"ada@example.com\n", true},  // trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(checkEmail(c.email).empty(), c.ok) << c.email;
  // One character more than the 64 that the mail standards allow before the @.
  std::string longLocal(65, 'a');
  EXPECT_FALSE(checkEmail(longLocal + "@example.com").empty());
  // The label of 250 letters is far over the 63 that DNS allows, and the whole address comes to
  // 256 characters, so this case does not tell which limit refused it.
  std::string longDomain(250, 'b');
  EXPECT_FALSE(checkEmail("a@" + longDomain + ".com").empty());
}

}  // namespace
}  // namespace pobo
