/*
 * Pins the exact texts and values that the account code exchanges with the cloud: how loosely
 * typed stored values are read, how amounts, ledger entries and withdrawal requests are written,
 * and what a new user's first record looks like. Most checks compare whole strings, so a change of
 * spacing, field order or number format fails here. Dates come from fixed instants or a manual
 * clock, and random draws are seeded, so runs repeat. One test sends its entries through a
 * LocalCloud on a temporary file to show what the key format means for storage.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <set>

#include "account/CloudDates.h"
#include "account/CloudValues.h"
#include "account/User.h"
#include "cloud/LocalCloud.h"
#include "platform/random/Random.h"

namespace {

using nlohmann::json;

TEST(CloudValues, ReadersGoThroughText) {
  struct Case {
    // JSON text, not the value itself: the raw literal with inner quotes parses to a JSON string
    // and the bare 50 to a number, yet both must read alike.
    const char* stored;
    std::optional<int32_t> asInt;
    // Compared as floats: 2147483647.f rounds to 2147483648, so the two rows around the int32
    // limit expect the same float and differ only in asInt. 1e39 is beyond the float range and
    // gives nothing, as does "nan".
    std::optional<float> asFloat;
    std::optional<std::string> asText;
    // Only the string "true" sets it. The JSON boolean true reads as the text "True", which does
    // not match, so it counts as false.
    bool flag;
  };
  const Case cases[] = {
      {R"("50")", 50, 50.f, "50", false},
      {"50", 50, 50.f, "50", false},
      {"12.5", std::nullopt, 12.5f, "12.5", false},
      {R"("12.5")", std::nullopt, 12.5f, "12.5", false},
      {"300.0", 300, 300.f, "300", false},  // a whole float reads as its integer text
      // ... also where its shortest form would have an exponent ("2e+06")
      {"2000000.0", 2000000, 2000000.f, "2000000", false},
      {"100000.0", 100000, 100000.f, "100000", false},
      {"0.00001", std::nullopt, 0.00001f, "1e-05", false},
      {R"("2e+06")", std::nullopt, 2000000.f, "2e+06", false},
      {R"(" 7 ")", 7, 7.f, " 7 ", false},
      {R"("-3")", -3, -3.f, "-3", false},
      {"2147483647", 2147483647, 2147483647.f, "2147483647", false},
      {"2147483648", std::nullopt, 2147483648.f, "2147483648", false},
      {R"("true")", std::nullopt, std::nullopt, "true", true},
      {"true", std::nullopt, std::nullopt, "True", false},
      {R"("True")", std::nullopt, std::nullopt, "True", false},
      {"false", std::nullopt, std::nullopt, "False", false},
      {"null", std::nullopt, std::nullopt, std::nullopt, false},
      {R"("")", std::nullopt, std::nullopt, "", false},
      {R"("abc")", std::nullopt, std::nullopt, "abc", false},
      {R"("nan")", std::nullopt, std::nullopt, "nan", false},
      {R"("1e39")", std::nullopt, std::nullopt, "1e39", false},
      {R"({"a":1})", std::nullopt, std::nullopt, R"({"a":1})", false},
  };
  for (const auto& c : cases) {
    json v = json::parse(c.stored);
    EXPECT_EQ(pobo::readCloudInt(v), c.asInt) << c.stored;
    EXPECT_EQ(pobo::readCloudFloat(v), c.asFloat) << c.stored;
    EXPECT_EQ(pobo::readCloudText(v), c.asText) << c.stored;
    EXPECT_EQ(pobo::readCloudFlag(v), c.flag) << c.stored;
  }
}

// Amounts never take an exponent here, unlike readCloudText, which gives "1e-05" for 0.00001.
// Negative zero loses its sign, and 12.3f prints as 12.3 although the nearest float is slightly
// off that value.
TEST(CloudValues, AmountsInShortestPlainForm) {
  const std::pair<float, const char*> cases[] = {
      {300.f, "300"},    {12.5f, "12.5"},     {5.f, "5"},
      {0.f, "0"},        {-0.f, "0"},         {99.5f, "99.5"},
      {0.1f, "0.1"},     {12.3f, "12.3"},     {1e10f, "10000000000"},
      {-7.25f, "-7.25"}, {0.0001f, "0.0001"}, {16777216.f, "16777216"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(pobo::amountText(amount), text) << text;
  // Storing 12.3f directly in a JSON double would expose the widening error, about 12.30000019.
  // The shortest decimal form avoids that and still reads back as the same float; a whole amount
  // keeps its ".0" and so stays a JSON float.
  EXPECT_EQ(pobo::floatJson(12.3f).dump(), "12.3");
  EXPECT_EQ(pobo::floatJson(5.f).dump(), "5.0");
  EXPECT_EQ(pobo::readCloudFloat(pobo::floatJson(12.3f)), 12.3f);  // reads back the same float
}

TEST(CloudDates, LedgerKeysAndTexts) {
  // 2026-03-04 05:06:07 UTC; local clock 90 minutes ahead.
  pobo::DateTime utc = pobo::Clock::fromUnixMillis(pobo::Clock::toUnixMillis(2026, 3, 4, 5, 6, 7));
  // The 90 minutes move 05:06:07 to 06:36:07, which shows that the entry functions print the
  // DateTime they are handed and do no conversion of their own.
  pobo::DateTime local =
      pobo::Clock::fromUnixMillis(pobo::Clock::toUnixMillis(2026, 3, 4, 5, 6, 7), 90);
  auto daily = pobo::dailyCollectionEntry(utc, 40, 112.5f);
  EXPECT_EQ(daily.key, "2026-03-04 (Token)");
  EXPECT_EQ(daily.date, "2026/03/04 05:06:07");
  EXPECT_EQ(daily.info, "40 Cash Tokens collected. Bal: 112.5");
  auto award = pobo::cashAwardEntry(utc, 1234, 300, " for winning competition", 412.5f);
  EXPECT_EQ(award.key, "2026-03-04 05:06:07 Txn ID:1234");
  EXPECT_EQ(award.info, "300 cash tokens for winning competition. Bal: 412.5");
  auto out = pobo::withdrawalEntry(local, 4321, 100, 5.f);
  EXPECT_EQ(out.key, "2026-03-04 06:36:07 (Withdraw) Txn ID:4321");
  EXPECT_EQ(out.date, "2026/03/04 06:36:07");
  EXPECT_EQ(out.info, "Withdrawal of 100. Bal: 5");
  auto req = pobo::withdrawalRequest(utc, "UID42", 4321, 100, "me@pay.example", 5.f);
  EXPECT_EQ(req.dateSegment, "2026-03-04");
  EXPECT_EQ(req.key, "UID42Txn ID:4321");
  // Field order counts because the dump is compared as text: a plain nlohmann::json would sort the
  // keys and put "info" before "status". The two spaces before "- Bal" are part of the format.
  EXPECT_EQ(
      req.json().dump(),
      R"({"date":"2026/03/04 05:06:07","status":"pending","info":"Withdrawal of 100 by UID42 to Acct: me@pay.example  - Bal: 5"})");
}

TEST(CloudDates, WithdrawalTakesOneInstantOnBothClocks) {
  // 02:30 UTC on January 1 less 300 minutes is 21:30 on December 31, so the ledger key and the
  // request's date segment must fall in different years although they come from one instant.
  auto clock = std::make_shared<pobo::ManualClockSource>(0, -300);  // local 5 h behind UTC
  clock->setUtc(2026, 1, 1, 2, 30, 0);                              // still Dec 31 locally
  pobo::Clock::setSource(clock);
  pobo::Random::seed(7);
  auto r = pobo::withdrawalRecordsNow("U1", 100, "acct", 5.f);
  // The clock source is shared by the whole process, so the manual one is removed as soon as the
  // records are made; they already hold their texts.
  pobo::Clock::setSource(nullptr);
  // The expected keys are built from the number that was drawn, so the test does not depend on
  // what the seed yields, only on both records carrying the same number.
  EXPECT_EQ(r.ledger.key, "2025-12-31 21:30:00 (Withdraw) " + pobo::transactionTag(r.number));
  EXPECT_EQ(r.request.dateSegment, "2026-01-01");
  EXPECT_EQ(r.request.key, "U1" + pobo::transactionTag(r.number));
}

TEST(CloudDates, TransactionNumbersStayInRange) {
  pobo::Random::seed(1);
  std::set<int> seen;
  // With about 17 draws for each of the 8998 numbers, a missing one is very unlikely for an even
  // spread, and the fixed seed makes the outcome the same on every run.
  for (int i = 0; i < 150000; ++i) {
    int n = pobo::drawTransactionNumber();
    ASSERT_GE(n, 1001);
    ASSERT_LT(n, 9999);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 8998u);  // every number of 1001..9998 is drawn
}

// The key holds only the second and the transaction number, so both awards get the same path and
// the second PUT replaces the first: the entry for 50 is gone and the one for 20 remains.
TEST(CloudDates, TwoAwardsInOneSecondWithOneNumberWriteOneEntry) {
  // The process id keeps test processes that run at the same time out of each other's database
  // file.
  auto dir = std::filesystem::temp_directory_path() / ("pobo_ledger_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  pobo::cloud::LocalCloudOptions o;
  o.dataFile = (dir / "c.sqlite").string();
  o.operatorSecret = "op";
  pobo::cloud::LocalCloud cloud(o);
  pobo::DateTime t = pobo::Clock::fromUnixMillis(pobo::Clock::toUnixMillis(2026, 5, 6, 7, 8, 9));
  for (auto [amount, balance] : {std::pair{50, 55.f}, std::pair{20, 75.f}}) {
    auto e = pobo::cashAwardEntry(t, 2222, amount, " for 1 referrals", balance);
    pobo::HttpRequest put;
    put.method = "PUT";
    // The key contains spaces and colons, so it is encoded before it becomes a path segment. The
    // auth value must equal the operatorSecret set above.
    put.url = "http://c/db/users/U/transactions/" + pobo::urlEncode(e.key) + ".json?auth=op";
    put.body = e.json().dump();
    ASSERT_EQ(cloud.handle(put).status, 200);
  }
  pobo::HttpRequest get;
  get.url = "http://c/db/users/U/transactions.json?auth=op";
  EXPECT_EQ(
      json::parse(cloud.handle(get).body),
      json::parse(
          R"({"2026-05-06 07:08:09 Txn ID:2222":{"date":"2026/05/06 07:08:09","info":"20 cash tokens for 1 referrals. Bal: 75"}})"));
  std::filesystem::remove_all(dir);
}

TEST(UserRecord, InitialRecordInDeclarationOrder) {
  pobo::User me = pobo::newRecordUser("XyZ12345", "Ab ÉLAN", "ab@example.com", "http://p/1", 1200);
  EXPECT_EQ(me.name, "ab élan");
  EXPECT_EQ(me.gems, 0);
  EXPECT_EQ(me.games, 0);
  auto j = pobo::initialRecord(me);
  EXPECT_EQ(me.cash, 5.f);
  // Text comparison again fixes the order of the fields, and cash must appear as 5.0 while score,
  // gems and games stay integers.
  EXPECT_EQ(
      j.dump(),
      R"({"name":"ab élan","id":"XyZ12345","refID":"","referredBy":"","email":"ab@example.com","photoUrl":"http://p/1","score":1200,"gems":0,"cash":5.0,"games":0})");
  pobo::User row("id1", "Name", "yes", "", 0);  // constructor order: id, name, email, photo, score
  EXPECT_EQ(row.id, "id1");
  EXPECT_EQ(row.name, "Name");
  EXPECT_EQ(row.email, "yes");
}

// Covers letters beyond ASCII. The signs × and ÷ lie 32 code points apart, just like À and à, but
// are no case pair and must stay. Ÿ maps to ÿ, which is far from it in the code table, and a byte
// that is not valid UTF-8 passes through unchanged.
TEST(UserRecord, LowerCasing) {
  const std::pair<const char*, const char*> cases[] = {
      {"ADA", "ada"}, {"ÀÉÎÕÜ", "àéîõü"}, {"ĀĹŊŹŸ", "āĺŋźÿ"}, {"ΑΩ", "αω"},
      {"ЁЖЯ", "ёжя"}, {"×÷", "×÷"},       {"日本", "日本"},   {"a\xff", "a\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pobo::lowerCased(in), out) << in;
}

}  // namespace
