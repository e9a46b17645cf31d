/*
 * Turns times and amounts into the strings and numbers the book shows. The date helpers share one
 * formatter over UTC milliseconds, and the key and info builders put its output together with
 * amountText. Nothing here keeps state, so equal inputs give equal text.
 */
#include "cloud/backend/EconomyTexts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/time/Clock.h"

namespace pobo::cloud::backend {
namespace {

std::string format(int64_t ms, char sep, bool withTime) {
  const DateTime t = Clock::fromUnixMillis(ms);
  char buf[48];
  if (withTime)
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d %02d:%02d:%02d", t.year, sep, t.month, sep,
                  t.day, t.hour, t.minute, t.second);
  else
    std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", t.year, sep, t.month, sep, t.day);
  return buf;
}

}  // namespace

// Above float precision digits are lost: 1050 gives "10.5", but 1234567890 gives "12345679", not
// "12345678.9".
std::string amountText(int64_t hundredths) {
  // The record holds 32-bit floats; the text is that float's shortest form.
  const float v = static_cast<float>(static_cast<double>(hundredths) / 100.0);
  if (v == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Going through the text gives the double nearest the printed decimal: 10 yields 0.1, where
// widening the float would yield about 0.1000000015.
double amountNumber(int64_t hundredths) {
  const std::string text = amountText(hundredths);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string utcDate(int64_t ms) {
  return format(ms, '-', false);
}
std::string utcDateTime(int64_t ms) {
  return format(ms, '-', true);
}
std::string utcStamp(int64_t ms) {
  return format(ms, '/', true);
}
int utcDayOfMonth(int64_t ms) {
  return Clock::fromUnixMillis(ms).day;
}
// Rounds down before 1970 too, where plain division would round toward zero: -1 gives day -1, not
// 0.
int64_t utcDayNumber(int64_t ms) {
  return ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
}

std::string transactionTag(int number) {
  return "Txn ID:" + std::to_string(number);
}

// Has no time or number, so every call within one UTC day gives the same key.
std::string collectionKey(int64_t ms) {
  return utcDate(ms) + " (Token)";
}
// todaysCash is printed as it comes, in whole tokens, while balance is in hundredths.
std::string collectionInfo(int64_t todaysCash, int64_t balance) {
  return std::to_string(todaysCash) + " Cash Tokens collected. Bal: " + amountText(balance);
}
std::string awardKey(int64_t ms, int number) {
  return utcDateTime(ms) + " " + transactionTag(number);
}
// detail follows the words directly, so it must bring its own leading space.
std::string awardInfo(int64_t amount, const std::string& detail, int64_t balance) {
  return amountText(amount) + " cash tokens" + detail + ". Bal: " + amountText(balance);
}
std::string withdrawalKey(int64_t ms, int number) {
  return utcDateTime(ms) + " (Withdraw) " + transactionTag(number);
}
std::string withdrawalInfo(int64_t amount, int64_t balance) {
  return "Withdrawal of " + amountText(amount) + ". Bal: " + amountText(balance);
}
std::string requestInfo(int64_t amount, const std::string& uid, const std::string& account,
                        int64_t balance) {
  return "Withdrawal of " + amountText(amount) + " by " + uid + " to Acct: " + account +
         "  - Bal: " + amountText(balance);
}

}  // namespace pobo::cloud::backend
