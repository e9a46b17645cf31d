// The wallet's withdrawal: the balances, the player's ledger line and the operator's request.
#include "account/CloudDates.h"
#include "account/CloudValues.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/UserProfile.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"

namespace pobo {

namespace {

// Writes are not awaited; a failure is only logged (the next money sync rewrites the balance,
// but a lost request is the operator's to notice).
WriteDone logFailure(std::string what) {
  return [what = std::move(what)](const std::string& error) {
    if (!error.empty()) Log::error("Withdrawal: " + what + " not written: " + error);
  };
}

}  // namespace

void FBHolder::recordWithdrawal(int32_t amount) {
  myCash -= static_cast<float>(amount);
  cashout += static_cast<float>(amount);
  if (myCash == 0) myCash = 5;
  const WithdrawalRecords records =
      withdrawalRecordsNow(userID, amount, UserProfile::accountDet, myCash);
  // The balances and the ledger line travel in one update, so the record never shows one
  // without the other.
  nlohmann::json user = nlohmann::json::object();
  user["cash"] = floatJson(myCash);
  user["cashx_out"] = floatJson(cashout);
  user["transactions/" + records.ledger.key] = nlohmann::json(records.ledger.json());
  userRef().updateChildren(user, logFailure("the balance and the ledger entry"));
  reference.child("withdrawals")
      .child(records.request.dateSegment)
      .child(records.request.key)
      .setValue(records.request.json(), logFailure("the request " + records.request.key));
  // Only players the operator verified appear on the cash-out board.
  if (isLegit && GameCode::mp) GameCode::mp->startRoutine(GameCode::mp->uploadCashOut());
}

}  // namespace pobo
