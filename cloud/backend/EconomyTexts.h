#pragma once
// The player's ledger texts and keys as the book writes them into the record: every time in
// UTC (so that key order is time order), amounts in their shortest plain decimal form.
#include <cstdint>
#include <string>

namespace pobo::cloud::backend {

// Hundredths as the record's amount text: 1250 -> "12.5", 300 -> "3".
std::string amountText(int64_t hundredths);
// Hundredths as the record's JSON number (a 32-bit float's shortest decimal).
double amountNumber(int64_t hundredths);

std::string utcDate(int64_t ms);      // "yyyy-MM-dd"
std::string utcDateTime(int64_t ms);  // "yyyy-MM-dd HH:mm:ss"
std::string utcStamp(int64_t ms);     // "yyyy/MM/dd HH:mm:ss"
int utcDayOfMonth(int64_t ms);
int64_t utcDayNumber(int64_t ms);  // whole days since 1970-01-01

std::string transactionTag(int number);  // "Txn ID:" and the number

// Ledger keys and texts.
std::string collectionKey(int64_t ms);  // "yyyy-MM-dd (Token)"
std::string collectionInfo(int64_t todaysCash, int64_t balance);
std::string awardKey(int64_t ms, int number);
std::string awardInfo(int64_t amount, const std::string& detail, int64_t balance);
std::string withdrawalKey(int64_t ms, int number);
std::string withdrawalInfo(int64_t amount, int64_t balance);
std::string requestInfo(int64_t amount, const std::string& uid, const std::string& account,
                        int64_t balance);

}  // namespace pobo::cloud::backend
