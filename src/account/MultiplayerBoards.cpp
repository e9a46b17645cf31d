// The daily boards: offering a value after a game or a withdrawal, and reading one board for
// the leaderboard screen.
#include <memory>

#include "account/BoardUpload.h"
#include "account/CloudValues.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "platform/log/Log.h"
#include "platform/time/Clock.h"
#include "screens/UI.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

int utcDay() {
  return Clock::utcNow().day;
}

// Runs the upload's body on the node; the thresholds it sets land in `threshold`.
void offer(const DatabaseReference& node, BoardUpload upload, std::atomic<int32_t>* threshold) {
  node.runTransaction([upload = std::move(upload), threshold](const Json& current) {
    BoardUpload::Outcome o = upload.run(current);
    for (const auto& line : o.log) Log::info(line);
    // Stored before the abort test, so an offer that is turned down can still update the
    // threshold. A null pointer marks a board that keeps none.
    if (o.threshold && threshold) threshold->store(*o.threshold);
    if (o.abort) return TransactionResult::aborted();
    return TransactionResult::success(std::move(o.list));
  });
}

// Copies the player's values on the main thread, so the transaction body need not read FBHolder
// from a worker.
BoardUpload uploadOf(BoardUpload::Kind kind, double offered, int64_t floor) {
  BoardUpload u;
  u.kind = kind;
  u.id = FBHolder::userID;
  u.name = FBHolder::userName;
  u.photo = FBHolder::photoUrl;
  u.offered = offered;
  u.floor = floor;
  u.boardMax = Multiplayer::leaderBoardMax;
  return u;
}

}  // namespace

DatabaseReference Multiplayer::boardNode(Leaderboard board) {
  const DatabaseReference& root = FBHolder::referenceList;
  switch (board) {
    case Leaderboard::Todays_Gems:
      return root.child("leaderboards")
          .child("gem_leaderboard_day_" + std::to_string(FBHolder::curDay));
    case Leaderboard::Yesterdays_Gems:
      return root.child("leaderboards")
          .child("gem_leaderboard_day_" + std::to_string(FBHolder::yesterday));
    case Leaderboard::Top_Cashouts:
      return root.child("leaderboard_cashhh");
    case Leaderboard::Top_Scores:
      // Leaves the switch for the return below, which also serves a value outside the enum.
      break;
  }
  return root.child("leaderboard");
}

Routine Multiplayer::uploadHighScore() {
  co_await waitSeconds(0);
  // Built after the wait, so the offer carries the score as it stands then, not as it was when the
  // routine was started.
  BoardUpload u = uploadOf(BoardUpload::Kind::Score, FBHolder::myHighScore, 5000);
  reference2 = boardNode(Leaderboard::Top_Scores);
  Log::info("Checking Leaderboard");
  offer(reference2, std::move(u), &minHighScore);
}

Routine Multiplayer::uploadTodaysGems() {
  co_await waitSeconds(0);
  BoardUpload u = uploadOf(BoardUpload::Kind::Gems, FBHolder::todaysGems, 50000);
  Log::info("Checking Todays Gem Leaderboard");
  // After midnight the start-up day's board is closed.
  if (FBHolder::curDay != utcDay()) co_return;
  // curDay equals the present UTC day here, so the node named after it is today's board.
  offer(boardNode(Leaderboard::Todays_Gems), std::move(u), &minGems);
}

Routine Multiplayer::uploadCashOut() {
  co_await waitSeconds(0);
  BoardUpload u = uploadOf(BoardUpload::Kind::Cash, FBHolder::cashout, 5000000);
  Log::info("Checking Todays Top Withdrawals");
  offer(boardNode(Leaderboard::Top_Cashouts), std::move(u), nullptr);
}

void Multiplayer::retreiveLeaderboardData() {
  // Clearing the rows, lowering the flags and taking a new number happen under one lock. If read 7
  // is under way and this call takes 8, the answer to 7 either lands before the clear and is
  // wiped, or finds 7 != 8 and is dropped.
  const uint64_t generation = [] {
    std::lock_guard lock(usersMutex);
    users.clear();
    leaderboardReady = false;
    leaderboardEmpty = false;
    return ++readGeneration;
  }();
  reference2 = boardNode(thisLeaderboard);
  reference2.getValue([generation](const ReadResult& r) {
    if (r.failed()) {
      Log::error("Leaderboard read failed: " + r.error);
      UI::doneLoading = true;
      return;
    }
    // No return here, unlike after a failure: a missing board runs on with no children and ends as
    // the placeholder row with both flags raised.
    if (!r.snapshot.exists()) {
      Log::info("No previous players on Leaderboard");
      UI::doneLoading = true;
    }
    std::vector<User> read;
    const size_t n = r.snapshot.childrenCount();
    Log::info("There are " + std::to_string(n) + " Users on the leaderboard");
    // Children in key order; a gap in the list is skipped rather than read as an empty row.
    for (const DataSnapshot& c : r.snapshot.children()) {
      auto text = [&c](const char* key) {
        return readCloudText(c.child(key).value()).value_or("");
      };
      read.emplace_back(text("id"), text("userName"), "email", text("photo"),
                        readCloudInt(c.child("score").value()).value_or(0));
    }
    // Noted before the placeholder goes in, as read is not empty afterwards.
    const bool empty = read.empty();
    if (empty) read.emplace_back("", "No Users On This List Yet", "", "", 0);
    {
      std::lock_guard lock(usersMutex);
      // Compared while holding the lock; otherwise a newer read could clear the list between the
      // test and the assignment, and old rows would fill it again.
      if (generation != readGeneration) return;  // a newer read has started
      users = std::move(read);
      leaderboardEmpty = empty;
      leaderboardReady = true;
    }
    Log::info("Leaderboard is Ready");
    UI::doneLoading = true;
  });
  // curDay still names the start-up day, so the gem boards read above are that day's and the one
  // before. The hint is shown from here because ui belongs to the main thread, while the
  // completion runs on a worker.
  if (FBHolder::curDay != utcDay() && ui) ui->showMessage("Restart game to reset for New Day");
}

void Multiplayer::clearList() {
  // Empties only these two lists; users and its flags are reset by the next read.
  lbNames.clear();
  lbScores.clear();
}

}  // namespace pobo
