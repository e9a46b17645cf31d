// FBHolder: the wallet write and the claims it settles.
#include <algorithm>
#include <cmath>

#include "account/CloudValues.h"
#include "account/FBHolder.h"
#include "account/FBHolderHandOff.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

Json entryJson(const LedgerEntry& e) {
  return Json{{"date", e.date}, {"info", e.info}};
}

}  // namespace

void FBHolder::queueCashAward(int32_t amount, const std::string& detail) {
  auto& awards = unsynced.awards;
  auto taken = [&awards](const LedgerEntry& e) {
    return std::any_of(awards.begin(), awards.end(),
                       [&e](const LedgerEntry& q) { return q.key == e.key; });
  };
  // Two awards in one second would share a key only with the same number: draw again.
  LedgerEntry entry = cashAwardEntryNow(drawTransactionNumber(), amount, detail, myCash);
  while (taken(entry)) entry = cashAwardEntryNow(drawTransactionNumber(), amount, detail, myCash);
  UnsyncedAward award;
  static_cast<LedgerEntry&>(award) = std::move(entry);
  award.amount = amount;
  awards.push_back(std::move(award));
}

void FBHolder::prizeClaimed() {
  unsynced.prize = true;
}

void FBHolder::dailyRewardClaimed() {
  // The day's reward is credited: the wallet write marks it paid.
  unpaidDay = 0;
  unsynced.day = true;
  unsynced.paidDay = rewardDay;
}

void FBHolder::keepUnsyncedClaims(const ProfileState& loaded) {
  // The record just read lacks what this phone credited since its last landed wallet write;
  // an award whose entry the record holds has landed (the write is all or nothing).
  for (const auto& a : unsynced.awards)
    if (!loaded.ledgerKeys.count(a.key)) myCash += static_cast<float>(a.amount);
  if (unsynced.day) {
    unpaidDay = 0;
    rewardDay = std::max(rewardDay, unsynced.paidDay);
  }
  if (unsynced.prize) pend = 0;  // credited already: not offered again
}

void FBHolder::updateMoney() {
  Json cash = floatJson(myCash);
  if (cash.is_null()) {
    Log::error("Wallet write skipped: the balance is not a number");
    return;
  }
  Json u = Json::object();
  if (sysDay == curDay) u["today"] = curDay;
  u["todays_cash"] = todaysCash;
  u["cash"] = cash;
  u["gems"] = GameCode::gems;
  u["todays_gems"] = todaysGems;
  LedgerEntry daily = dailyCollectionEntryNow(todaysCash, myCash);
  u["transactions/" + daily.key] = entryJson(daily);
  const UnsyncedClaims sent = unsynced;
  for (const auto& e : sent.awards) u["transactions/" + e.key] = entryJson(e);
  if (sent.prize) u["pendingCash"] = 0;
  if (sent.day) {
    u["rewardDayXY"] = rewardDay;
    u["unpaidDay"] = 0;
  }
  userRef().updateChildren(u, [main = mainThread(), sent](const std::string& error) {
    if (error.empty()) main([sent] { claimsWritten(sent); });
  });
}

void FBHolder::claimsWritten(const UnsyncedClaims& sent) {
  auto& awards = unsynced.awards;
  for (const auto& e : sent.awards)
    awards.erase(std::remove_if(awards.begin(), awards.end(),
                                [&e](const LedgerEntry& q) { return q.key == e.key; }),
                 awards.end());
  if (sent.prize) unsynced.prize = false;
  if (sent.day) unsynced.day = false;
}

}  // namespace pobo
