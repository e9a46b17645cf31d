// The wallet's withdrawal: one claim on the backend's book (the debit, the player's ledger
// line and the operator's request together).
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "account/UserProfile.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"

namespace pobo {

void FBHolder::recordWithdrawal(int32_t amount, std::function<void(const EconomyAnswer&)> done) {
  const bool legit = isLegit;
  EconomyClient::ask("withdraw", {{"amount", amount}, {"account", UserProfile::accountDet}},
                     [legit, done = std::move(done)](const EconomyAnswer& a) {
                       // Only players the operator verified appear on the cash-out board.
                       if (a.ok() && legit && GameCode::mp)
                         GameCode::mp->startRoutine(GameCode::mp->uploadCashOut());
                       if (done) done(a);
                     });
}

}  // namespace pobo
