// The wallet's withdrawals on the embedded cloud: the refusals in their order, the balance and
// ledger after a withdrawal, the operator's request with its status, and the operator's
// commands that list and settle it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "account/FBHolder.h"
#include "account/UserProfile.h"
#include "cloud/OperatorCommands.h"
#include "game/GameCode.h"
#include "platform/scene/Scene.h"
#include "platform/services/AppLinks.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "unit/account/fbholder_flow_support.h"

namespace pobo::test {
namespace {

using Json = nlohmann::json;

// Follows a withdrawal from the player's press to the operator's settlement. withdraw() drives
// UserProfile, and the tests then compare the game's static FBHolder fields with the player's
// record and the request under "withdrawals", both read with tree(). playerWrite() goes through
// the player's own database client, while op() runs a command directly on the cloud. earn() raises
// the balance in the book and the tests set FBHolder::myCash beside it, so the two can be made to
// agree or to differ on purpose.
class Wallet : public AccountFlow {
 protected:
  void SetUp() override {
    AccountFlow::SetUp();
    if (HasFatalFailure()) return;
    clock_->setOffsetMinutes(60);  // local time is an hour ahead of UTC
    uid_ = signInFirstTime();
    Scene& scene = world_->scene();
    account_ = &scene.create("accountText").addComponent<InputField>();
    profile_ = &scene.create("UserProfile").addComponent<UserProfile>();
  }

  // A press on a withdrawal control; returns the toasts it gave.
  std::vector<std::string> withdraw(int amount) {
    (*recording_)->toasts->clear();
    profile_->withdrawFunds(amount);
    // Confirmed even when withdrawFunds has refused, so a refusal has to hold against the yes as
    // well; callers compare the whole list of toasts, and a second one would fail them.
    profile_->confirmWithdrawal();  // "Withdraw ... to ...?" answered yes
    EXPECT_TRUE(claimsSettled());   // the backend's answer
    flush();
    return (*recording_)->toasts->texts();
  }

  // The player's own write, as the game's database client sends it; its error text.
  std::string playerWrite(const std::string& path, const std::string& text) {
    // The callback writes to these locals by reference, so the function has to wait for it before
    // returning. `done` covers an answer that comes before the wait begins, and spurious wake-ups.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string error;
    services_->mainDatabase->root().childPath(path).setText(text, [&](const std::string& e) {
      std::lock_guard lock(m);
      error = e;
      done = true;
      // Notified with the lock still held: the waiter cannot return and destroy cv until this call
      // is over.
      cv.notify_all();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
    // Empty when the write was accepted; the tests of a refused write expect any other text.
    return error;
  }

  cloud::OperatorResult op(std::vector<std::string> command) {
    // The result is empty for a command name that is not known, as "dance" shows below. A default
    // result then lets the test go on after the recorded failure.
    auto r = cloud::runOperatorCommand(*cloud_, command);
    EXPECT_TRUE(r.has_value());
    return r.value_or(cloud::OperatorResult{});
  }

  std::string uid_;
  InputField* account_ = nullptr;
  UserProfile* profile_ = nullptr;
};

TEST_F(Wallet, RefusalsComeInTheirOrderAndWriteNothing) {
  struct Case {
    const char* what;
    bool signedIn;
    float cash;
    const char* account;
    int paydate;
    int amount;
    std::string toast;
  };
  // Each row also breaks later rules, which proves the order: sign-in, balance, account, pay date.
  // The 99.5 row has no account and a pay date of 15, yet only the balance is named; the row with
  // a blank account is paused too, yet only the account is named.
  const Case cases[] = {
      {"signed out with a balance", false, 5000, "ada@pay.example", 15, 100,
       "Log In to access your account funds"},
      {"99.5 for 100", true, 99.5f, "", 15, 100, "You don't have up to 100 cash tokens"},
      {"no account", true, 5000, "   ", 15, 1000, Strings::withdrwlText3},
      {"paused to the 15th", true, 5000, "ada@pay.example", 15, 1000,
       "Payments will resume on the 15th"},
      {"paused to the 15th, 2000", true, 5000, "ada@pay.example", 15, 2000,
       "Payments will resume on the 15th"},
      {"paused to the 15th, 5000", true, 5000, "ada@pay.example", 15, 5000,
       "Payments will resume on the 15th"},
      {"paused to the 2nd", true, 5000, "ada@pay.example", 2, 2000,
       "Payments will resume on the 2th"},
  };
  // Kept because the signed-out row empties the static name, and the rows after it need it back.
  const std::string name = FBHolder::userName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FBHolder::userName = c.signedIn ? name : "";
    FBHolder::myCash = c.cash;
    FBHolder::paydate = c.paydate;
    account_->text = c.account;
    EXPECT_EQ(withdraw(c.amount), std::vector<std::string>{c.toast});
    EXPECT_FLOAT_EQ(FBHolder::myCash, c.cash);
    EXPECT_FLOAT_EQ(FBHolder::cashout, 0);
  }
  // The refusals must leave no trace in the cloud either: no request, no ledger entry and a
  // cash-out total still at 0.
  EXPECT_TRUE(tree("withdrawals").is_null());
  EXPECT_FALSE(tree("users/" + uid_).contains("transactions"));
  EXPECT_EQ(tree("users/" + uid_ + "/cashx_out"), 0);
}

TEST_F(Wallet, AllOfABalanceLeavesFiveAndTheOperatorSettlesTheRequest) {
  // With the 60 minutes of SetUp, local time is 00:30:05 on the 15th, so a date taken from the
  // local clock would show up in the checks below.
  clock_->setUtc(2024, 5, 14, 23, 30, 5);  // local time is already the 15th
  earn(uid_, 95);                          // 100 with the new record's 5
  FBHolder::myCash = 100;
  FBHolder::paydate = 0;
  account_->text = " ada@pay.example ";
  EXPECT_EQ(withdraw(100), std::vector<std::string>{"Withdrawal request sent successfully!"});
  EXPECT_TRUE(log_->contains("Withdrawing 100 Tokens..."));
  // Taking all 100 leaves 5, not 0, while the cash-out total still counts the full 100.
  EXPECT_FLOAT_EQ(FBHolder::myCash, 5);
  EXPECT_FLOAT_EQ(FBHolder::cashout, 100);
  EXPECT_EQ(UserProfile::accountDet, "ada@pay.example");

  Json user = tree("users/" + uid_);
  EXPECT_EQ(user["cash"], 5);
  EXPECT_EQ(user["cashx_out"], 100);
  // Every ledger time is UTC, so that key order is time order.
  Json ledger = user["transactions"];
  // Sets the day's token entry aside, so that the size counts the withdrawal alone. Erasing a key
  // that is not there changes nothing.
  ledger.erase("2024-05-14 (Token)");
  ASSERT_EQ(ledger.size(), 1u) << user.dump();
  auto entry = ledger.begin();
  EXPECT_TRUE(entry.key().starts_with("2024-05-14 23:30:05 (Withdraw) Txn ID:")) << entry.key();
  EXPECT_EQ((*entry)["date"], "2024/05/14 23:30:05");
  EXPECT_EQ((*entry)["info"], "Withdrawal of 100. Bal: 5");
  // "Txn ID:" is 7 characters long, so this keeps what follows it; the operator's request must
  // carry the same number.
  const std::string number = entry.key().substr(entry.key().find("Txn ID:") + 7);

  // The request sits under the UTC date, keyed by the player and the same transaction number.
  Json day = tree("withdrawals/2024-05-14");
  const std::string key = uid_ + "Txn ID:" + number;
  ASSERT_TRUE(day.contains(key)) << day.dump();
  EXPECT_EQ(day[key]["status"], "pending");
  EXPECT_EQ(day[key]["date"], "2024/05/14 23:30:05");
  EXPECT_EQ(day[key]["info"],
            "Withdrawal of 100 by " + uid_ + " to Acct: ada@pay.example  - Bal: 5");

  // The player cannot settle it...
  EXPECT_NE(playerWrite("withdrawals/2024-05-14/" + key + "/status", "paid"), "");
  EXPECT_EQ(tree("withdrawals/2024-05-14/" + key + "/status"), "pending");

  // ...the operator lists it and marks it paid...
  for (auto listing : {op({"withdrawals", "2024-05-14"}), op({"withdrawals"})}) {
    EXPECT_EQ(listing.code, 0);
    EXPECT_EQ(listing.out, "2024-05-14\t" + key +
                               "\tpending\t2024/05/14 23:30:05\tWithdrawal of 100 by " + uid_ +
                               " to Acct: ada@pay.example  - Bal: 5\n1 request, 1 pending\n");
  }
  // The 15th is the local date of the withdrawal; nothing may be filed there.
  EXPECT_EQ(op({"withdrawals", "2024-05-15"}).out, "0 requests, 0 pending\n");
  auto paid = op({"withdrawal-status", "2024-05-14", key, "paid"});
  EXPECT_EQ(paid.code, 0) << paid.err;
  EXPECT_EQ(tree("withdrawals/2024-05-14/" + key + "/status"), "paid");
  EXPECT_EQ(op({"withdrawals"}).out.find("\tpaid\t") != std::string::npos, true);

  // ...and the player cannot take that back either.
  EXPECT_NE(playerWrite("withdrawals/2024-05-14/" + key + "/status", "pending"), "");
  EXPECT_EQ(tree("withdrawals/2024-05-14/" + key + "/status"), "paid");
}

TEST_F(Wallet, APartialWithdrawalKeepsTheRestAndAddsToTheCashOutTotal) {
  earn(uid_, 995);
  FBHolder::myCash = 1000;  // as the record shows it
  account_->text = "ada@pay.example";
  EXPECT_EQ(withdraw(300), std::vector<std::string>{"Withdrawal request sent successfully!"});
  // The game's own figure would cover 2000, but the book has 1000 - 300 = 700, so the refusal
  // shows that the book decides.
  FBHolder::myCash = 2500;  // what the game shows; the book holds 700
  EXPECT_EQ(withdraw(2000), std::vector<std::string>{"You don't have up to 2000 cash tokens"});
  earn(uid_, 1800);
  // Game and book agree again: 700 + 1800 = 2500.
  FBHolder::myCash = 2500;
  EXPECT_EQ(withdraw(2000), std::vector<std::string>{"Withdrawal request sent successfully!"});
  EXPECT_FLOAT_EQ(FBHolder::myCash, 500);
  // 300 + 2000; the refused 2000 in between is not counted.
  EXPECT_FLOAT_EQ(FBHolder::cashout, 2300);
  Json user = tree("users/" + uid_);
  EXPECT_EQ(user["cash"], 500);
  EXPECT_EQ(user["cashx_out"], 2300);
  // Searched by text, since the ledger has other entries and the keys carry a transaction number
  // the test does not know.
  bool found = false;
  for (const auto& e : user["transactions"]) found |= e["info"] == "Withdrawal of 2000. Bal: 500";
  EXPECT_TRUE(found) << user.dump();
}

TEST_F(Wallet, OperatorCommandsRefuseUnknownPlayersAndRequests) {
  struct Case {
    std::vector<std::string> command;
    std::string error;
  };
  // Covers badly formed arguments as well as well-formed ones that match nothing. "1e30" reads as
  // a number but lies above the limit, and "a/b" has the slash that separates keys in a database
  // path.
  const Case cases[] = {
      {{"withdrawal-status", "2024-05-14", "nobodyTxn ID:1234", "paid"},
       "no withdrawal request \"nobodyTxn ID:1234\" on 2024-05-14"},
      {{"withdrawal-status", "14-05-2024", "x", "paid"}, "not a date (yyyy-MM-dd): 14-05-2024"},
      {{"withdrawal-status", "2024-05-14", "a/b", "paid"}, "not a request key: a/b"},
      {{"withdrawal-status", "2024-05-14", "k", ""},
       "a status is a short text, such as paid or refused"},
      {{"leg", "no-such-uid", "true"}, "no player with the user id no-such-uid"},
      {{"leg", uid_, "yes"}, "leg needs UID true|false"},
      {{"pending-cash", "no-such-uid", "12.5"}, "no player with the user id no-such-uid"},
      {{"pending-cash", uid_, "-3"},
       "AMOUNT is a number of cash tokens from 0 to 10000000, not -3"},
      {{"pending-cash", uid_, "1e30"},
       "AMOUNT is a number of cash tokens from 0 to 10000000, not 1e30"},
      {{"withdrawals", "yesterday"}, "not a date (yyyy-MM-dd): yesterday"},
  };
  // The whole tree is compared, so a write anywhere by a refused command is caught.
  const Json before = tree("");
  for (const Case& c : cases) {
    auto r = op(c.command);
    EXPECT_EQ(r.code, 1) << c.command[0];
    EXPECT_EQ(r.err, c.error);
  }
  EXPECT_EQ(tree(""), before) << "a refused command changes nothing";
  // An unknown command gives no result at all, unlike a known one with bad arguments, which gives
  // code 1 and an error text.
  EXPECT_FALSE(cloud::runOperatorCommand(*cloud_, {"dance"}).has_value());
}

TEST_F(Wallet, OperatorMarksAPlayerVerifiedAndSetsTheirPrizeCash) {
  EXPECT_EQ(op({"leg", uid_, "true"}).code, 0);
  EXPECT_EQ(tree("users/" + uid_ + "/leg"), "true") << "the game counts only the text";
  EXPECT_EQ(op({"pending-cash", uid_, "12.5"}).code, 0);
  EXPECT_EQ(tree("users/" + uid_ + "/pendingCash"), 12.5);
  EXPECT_EQ(op({"pending-cash", uid_, "300"}).code, 0);
  // The amount replaces the earlier 12.5 and is not added to it.
  EXPECT_EQ(tree("users/" + uid_ + "/pendingCash"), 300);
  EXPECT_EQ(op({"leg", uid_, "false"}).code, 0);
  // "false" removes the node instead of storing the text "false".
  EXPECT_FALSE(tree("users/" + uid_).contains("leg"));
  // The player's record is otherwise as it was.
  EXPECT_EQ(tree("users/" + uid_ + "/name"), "ada obi");
}

TEST_F(Wallet, ContactUsOpensTheSupportMailWithThePlayersDetails) {
  AppLinks links;
  links.supportEmail = "help@pobo.example";
  AppLinks::set(links);
  FBHolder::refID = "adaob12";
  profile_->contactUs();
  // Reset before the first ASSERT, so that a failure there cannot leave the address set for other
  // tests; it also prepares the second press below.
  AppLinks::set({});
  ASSERT_EQ((*recording_)->browser->opened.size(), 1u);
  // The details are percent-encoded: %20 is a space, %0A a line break, %3A a colon and %40 the @
  // of the player's address.
  EXPECT_EQ((*recording_)->browser->opened[0],
            "mailto:help@pobo.example?subject=Inquiry%20about%20Pobo&body=%0AEmail%3A%20"
            "ada%40example.com%0AName%3A%20ada%20obi%0ARef%20ID%3A%20adaob12%0AApp%20Version%3A%20"
            "0.9%0A%0A%0A");
  EXPECT_TRUE(log_->contains("sending Mail"));

  // Without an address the player is told, and nothing is opened.
  profile_->contactUs();
  // Still 1, the mail opened by the first press.
  EXPECT_EQ((*recording_)->browser->opened.size(), 1u);
  EXPECT_TRUE((*recording_)->toasts->contains("No support address is set"));
}

}  // namespace
}  // namespace pobo::test
