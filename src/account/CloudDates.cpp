/*
 * Builds the keys and texts of ledger entries and withdrawal requests. The builders take the time,
 * transaction number and balance as arguments, so the same input gives the same record; the Now
 * variants read Clock and pass it on. Dashed dates go into keys and the slashed stamp only into
 * values, since a slash separates the segments of a database path.
 */
#include "account/CloudDates.h"

#include <cstdio>

#include "account/CloudValues.h"
#include "platform/random/Random.h"

namespace pobo {
namespace {

// With '/' and the time, 5 March 2024 at 07:08:09 gives "2024/03/05 07:08:09"; the zero padding
// makes text order match time order.
std::string format(const DateTime& t, char dateSep, bool withTime) {
  char buf[48];
  if (withTime)
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d:%02d:%02d", t.year, dateSep, t.month,
                  dateSep, t.day, t.hour, t.minute, t.second);
  else
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", t.year, dateSep, t.month, dateSep, t.day);
  return buf;
}

// Asks for the offset at that very instant, not the current one, because daylight saving can
// change it.
DateTime localAt(int64_t ms) {
  return Clock::fromUnixMillis(ms, Clock::source()->localOffsetMinutes(ms));
}

}  // namespace

std::string cloudDate(const DateTime& t) {
  return format(t, '-', false);
}
std::string cloudDateTime(const DateTime& t) {
  return format(t, '-', true);
}
std::string cloudStamp(const DateTime& t) {
  return format(t, '/', true);
}

int drawTransactionNumber() {
  return Random::menuRange(1001, 9998);
}

std::string transactionTag(int number) {
  return "Txn ID:" + std::to_string(number);
}

// ordered_json keeps the insertion order, so date is written before info.
nlohmann::ordered_json LedgerEntry::json() const {
  nlohmann::ordered_json j;
  j["date"] = date;
  j["info"] = info;
  return j;
}

nlohmann::ordered_json WithdrawalRequest::json() const {
  nlohmann::ordered_json j;
  j["date"] = date;
  j["status"] = status;
  j["info"] = info;
  return j;
}

// The key holds only the day, such as "2024-03-05 (Token)", so a later sync on that day produces
// the same key, with a newer stamp and balance.
LedgerEntry dailyCollectionEntry(const DateTime& utc, int todaysCash, float balance) {
  return {cloudDate(utc) + " (Token)", cloudStamp(utc),
          std::to_string(todaysCash) + " Cash Tokens collected. Bal: " + amountText(balance)};
}

LedgerEntry cashAwardEntry(const DateTime& utc, int number, int amount, const std::string& detail,
                           float balance) {
  return {cloudDateTime(utc) + " " + transactionTag(number), cloudStamp(utc),
          std::to_string(amount) + " cash tokens" + detail + ". Bal: " + amountText(balance)};
}

LedgerEntry withdrawalEntry(const DateTime& local, int number, int amount, float balance) {
  return {cloudDateTime(local) + " (Withdraw) " + transactionTag(number), cloudStamp(local),
          "Withdrawal of " + std::to_string(amount) + ". Bal: " + amountText(balance)};
}

// Unlike the ledger key, this one has no time of day: within a dateSegment, only the user id and
// number tell requests apart.
WithdrawalRequest withdrawalRequest(const DateTime& utc, const std::string& userId, int number,
                                    int amount, const std::string& account, float balance) {
  WithdrawalRequest r;
  r.dateSegment = cloudDate(utc);
  r.key = userId + transactionTag(number);
  r.date = cloudStamp(utc);
  r.status = "pending";
  r.info = "Withdrawal of " + std::to_string(amount) + " by " + userId + " to Acct: " + account +
           "  - Bal: " + amountText(balance);
  return r;
}

LedgerEntry dailyCollectionEntryNow(int todaysCash, float balance) {
  return dailyCollectionEntry(Clock::utcNow(), todaysCash, balance);
}

LedgerEntry cashAwardEntryNow(int number, int amount, const std::string& detail, float balance) {
  return cashAwardEntry(Clock::utcNow(), number, amount, detail, balance);
}

// The clock is read once and one number drawn, so both records can be matched. Their dates may
// still differ: at 23:30 UTC with an offset of 60 minutes, the ledger says 00:30 on the next day
// while the request stays under the UTC day.
WithdrawalRecords withdrawalRecordsNow(const std::string& userId, int amount,
                                       const std::string& account, float balance) {
  int64_t ms = Clock::utcMillis();
  WithdrawalRecords r;
  r.number = drawTransactionNumber();
  r.ledger = withdrawalEntry(localAt(ms), r.number, amount, balance);
  r.request =
      withdrawalRequest(Clock::fromUnixMillis(ms), userId, r.number, amount, account, balance);
  return r;
}

}  // namespace pobo
