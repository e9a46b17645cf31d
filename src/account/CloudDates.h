#pragma once
// Keys and texts of the player's ledger and of withdrawal requests, with the clock each one
// uses (UTC or local time, from Clock). Dates are Gregorian with zero-padded fields.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/time/Clock.h"

namespace pobo {

std::string cloudDate(const DateTime& t);      // "yyyy-MM-dd"
std::string cloudDateTime(const DateTime& t);  // "yyyy-MM-dd HH:mm:ss"
std::string cloudStamp(const DateTime& t);     // "yyyy/MM/dd HH:mm:ss"

// A transaction number: a random integer of at least 1001 and below 9999 (Random, so main
// thread only).
int drawTransactionNumber();
std::string transactionTag(int number);  // "Txn ID:" and the number

// One child of users/<id>/transactions: its key and its "date" and "info" texts.
struct LedgerEntry {
  std::string key, date, info;
  nlohmann::ordered_json json() const;  // {"date": ..., "info": ...}
};

// Today's collection (one per UTC day, rewritten at each money sync).
LedgerEntry dailyCollectionEntry(const DateTime& utc, int todaysCash, float balance);
// A cash award; `detail` begins with a blank (" for winning competition").
LedgerEntry cashAwardEntry(const DateTime& utc, int number, int amount, const std::string& detail,
                           float balance);
// A withdrawal, in local time.
LedgerEntry withdrawalEntry(const DateTime& local, int number, int amount, float balance);

// withdrawals/<dateSegment>/<key> for the operator.
struct WithdrawalRequest {
  std::string dateSegment;  // UTC "yyyy-MM-dd"
  std::string key;          // user id, "Txn ID:", number
  std::string date, status, info;
  nlohmann::ordered_json json() const;  // {"date", "status", "info"}
};
WithdrawalRequest withdrawalRequest(const DateTime& utc, const std::string& userId, int number,
                                    int amount, const std::string& account, float balance);

// The same, read from Clock now (the daily entry and awards in UTC).
LedgerEntry dailyCollectionEntryNow(int todaysCash, float balance);
LedgerEntry cashAwardEntryNow(int number, int amount, const std::string& detail, float balance);

// Both records of one withdrawal, taken at one instant: the ledger entry in local time and
// the request in UTC, sharing one transaction number.
struct WithdrawalRecords {
  int number = 0;
  LedgerEntry ledger;
  WithdrawalRequest request;
};
WithdrawalRecords withdrawalRecordsNow(const std::string& userId, int amount,
                                       const std::string& account, float balance);

}  // namespace pobo
