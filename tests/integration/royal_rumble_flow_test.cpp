// Tournaments played through the game's own screens against the embedded backend: the
// browser's pages of real tournaments, the creation dialog, joining through the confirmation,
// the start with the tournament's stage, the single score submission and the settled player
// list. Every check reads the screens' fields and the backend's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "cloud/LocalCloud.h"
#include "competitions/LocalStorageUtil.h"
#include "competitions/PaginationScript.h"
#include "competitions/RoyalChild.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "game/game_support.h"
#include "integration/account_game_support.h"
#include "platform/scene/Scene.h"
#include "platform/time/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo::test {
namespace {

using cloud::backend::PlayerView;
using cloud::backend::Profile;
using cloud::backend::Tournaments;
using cloud::backend::TournamentView;

constexpr int64_t kHour = 3600 * 1000;

// A stage object as the game created it.
struct Made {
  std::string kind;
  float x;  // in the 720-wide reference frame
  bool operator==(const Made&) const = default;
};

class RoyalRumbleFlow : public AccountGame {
 protected:
  cloud::backend::TournamentBackend& backend() { return setup_->localCloud()->backend(); }
  RoyalRumbleScript& browser() {
    auto* b = world_->scene().findComponent<RoyalRumbleScript>();
    EXPECT_NE(b, nullptr);
    return *b;
  }

  // A new player signs in and holds `balance` hundredths on the backend.
  std::string player(const std::string& name, const std::string& email, int64_t balance) {
    if (!world_) start();
    std::string uid = signIn(name, email);
    EXPECT_FALSE(uid.empty());
    EXPECT_TRUE(stepUntil([] { return !LocalStorageUtil::getAuthKey().empty(); }))
        << "no backend sign-in";
    if (balance > 0)
      backend().run([&](Tournaments& t, int64_t nowMs) { t.credit(uid, balance, nowMs); });
    return uid;
  }
  // Tournaments made by the operator for `creator`, oldest first.
  std::vector<std::string> made(const std::string& creator, int n, int64_t fee, int limit) {
    std::vector<std::string> ids;
    backend().run([&](Tournaments& t, int64_t nowMs) {
      for (int i = 1; i <= n; ++i)
        ids.push_back(t.create(creator, "Cup " + std::to_string(i), fee, limit, nowMs + i));
    });
    return ids;
  }
  std::vector<TournamentView> tables() {
    std::vector<TournamentView> all;
    backend().run([&](Tournaments& t, int64_t) { all = t.all(); });
    return all;
  }
  std::vector<PlayerView> entrants(const std::string& id) {
    std::vector<PlayerView> out;
    backend().run([&](Tournaments& t, int64_t) { out = t.players(id); });
    return out;
  }
  int64_t balance(const std::string& uid) {
    int64_t b = -1;
    backend().run([&](Tournaments& t, int64_t) { b = t.profile(uid)->balance; });
    return b;
  }

  // Waits for a log line holding `fragment` that was not there before `action`.
  bool after(const std::function<void()>& action, const std::string& fragment) {
    log_.clear();
    action();
    return stepUntil([&] { return log_.anyContains(fragment); });
  }
  std::string submitted() {
    std::string out;
    for (const auto& t : log_.texts())
      if (t.find("message: ") != std::string::npos) out += t + "\n";
    return out;
  }
  int linesHolding(const std::string& fragment) {
    int n = 0;
    for (const auto& t : log_.texts()) n += t.find(fragment) != std::string::npos;
    return n;
  }
  // The multiplayer menu's Royal Rumble entry, up to the search's answer.
  void openBrowser() {
    if (!shown("multiMenuPanel")) press("multi");
    ASSERT_TRUE(after([&] { press("royalButton"); }, "getRoyalRumbleMatchesCallback"));
    ASSERT_TRUE(stepUntil([&] { return UI::doneLoading && !shown("loaderPanel"); }));
  }
  std::vector<RoyalChild*> rows() {
    world_->step();  // new rows start
    std::vector<RoyalChild*> out;
    for (auto& c : world_->scene().findWithTag("RoyalView")->children())
      if (!c->destroyPending())
        if (auto* r = c->getComponent<RoyalChild>()) out.push_back(r);
    return out;
  }
  std::string text(const char* name) {
    GameObject* o = world_->scene().find(name);
    return o && o->getComponent<Text>() ? o->getComponent<Text>()->text : "<none>";
  }
  // Taps the row at `i` of the page on screen.
  void tapRow(size_t i) {
    auto r = rows();
    ASSERT_GT(r.size(), i);
    r[i]->select->click();
  }

  // Yes on the confirmation of a joined tournament, then the game on its stage from the first
  // touch to the loss of the last life once the score reaches `score`. The stage objects the
  // game created, in order.
  std::vector<Made> playTheStage(int score) {
    std::vector<Made> seen;
    const float w = static_cast<float>(world_->engine().width());
    GameObject* panel = world_->scene().findWithTag("Panel");
    std::set<int> known;
    for (auto& c : panel->children()) known.insert(c->instanceId());
    auto look = [&] {
      for (auto& c : panel->children()) {
        if (!known.insert(c->instanceId()).second) continue;
        const std::string kind = testing::stageKind(*c);
        if (kind.empty()) continue;  // blades
        seen.push_back({kind, c->transform().position().x / w * 720.0f});
      }
    };
    EXPECT_TRUE(after([&] { press("confirmYes"); }, "Start Clicked"));
    EXPECT_EQ(Multiplayer::type, Multiplayer::GameType::Royal);
    EXPECT_EQ(Multiplayer::connection, Multiplayer::Connection::Client);
    EXPECT_TRUE(shown("UIPanel"));
    EXPECT_FALSE(shown("RoyalPanel"));
    // A connected game starts when the game screen has slid in, without the hint.
    for (int frame = 0; frame < 600 && !GameCode::running; ++frame) {
      world_->step();
      look();
    }
    EXPECT_TRUE(GameCode::running);
    for (int frame = 0; frame < 6000 && GameCode::running && GameCode::score < score; ++frame) {
      // Nobody steers: keep the body clear of hazards so that the game lasts.
      PlayerPhysics::invincible = 1;
      world_->step();
      look();
    }
    EXPECT_EQ(GameCode::score, score);
    // The last life lost: the game-over step.
    log_.clear();
    game().gameOver();
    EXPECT_TRUE(stepUntil([&] {
      return log_.anyContains("this is the successful message: ") ||
             log_.anyContains("this is the error message: ");
    }));
    EXPECT_EQ(linesHolding("this is the successful message: "), 1) << submitted();
    EXPECT_FALSE(GameCode::running);
    EXPECT_TRUE(shown("gameOverPanel"));
    return seen;
  }
};

TEST_F(RoyalRumbleFlow, TheCreationDialogSendsItsChoicesAndTheListRefreshes) {
  player("Ada Obi", "ada@example.com", 0);
  openBrowser();
  EXPECT_TRUE(RoyalRumbleScript::tournaments.empty());
  struct Case {
    const char* typed;
    int feeUps, playerUps;  // presses of the steppers' + (past the end they stay)
    const char* name;
    int64_t fee;
    int64_t limit;
    const char* feeShown;
    const char* limitShown;
  };
  const Case cases[] = {
      {"   ", 0, 0, "New Tournament", 10000, 100, "100", "00"},
      {"Friday Cup", 0, 0, "Friday Cup", 10000, 100, "100", "00"},
      // Sent as typed; the backend keeps the name without its blanks.
      {" Dawn ", 14, 1, "Dawn", 5000000, 3, "50,000", "3"},
      {"Last", 2, 13, "Last", 30000, 100, "300", "00"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    press("newTournamentButton");
    ASSERT_TRUE(shown("newTournamentPanel"));
    EXPECT_EQ(text("entryFeeText"), "100");
    EXPECT_EQ(text("maxPlayersText"), "00");
    world_->scene().find("nameText")->getComponent<InputField>()->text = c.typed;
    for (int i = 0; i < c.feeUps; ++i) press("entryFeeUp");
    for (int i = 0; i < c.playerUps; ++i) press("maxPlayersUp");
    EXPECT_EQ(text("entryFeeText"), c.feeShown);
    EXPECT_EQ(text("maxPlayersText"), c.limitShown);
    // The dialog closes at once; the list is searched again when the backend has it.
    ASSERT_TRUE(after([&] { press("createButton"); }, "this is the successful message: "));
    EXPECT_FALSE(shown("newTournamentPanel"));
    ++n;
    ASSERT_TRUE(stepUntil([&] { return RoyalRumbleScript::tournaments.size() == n; }));
    auto all = tables();
    ASSERT_EQ(all.size(), n);
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& t) { return t.name == c.name; });
    ASSERT_NE(it, all.end()) << "sent under another name";
    EXPECT_EQ(it->entryFee, c.fee);
    EXPECT_EQ(it->limit, c.limit);
    EXPECT_EQ(it->creator, FBHolder::userID);
  }
  // The steppers stop at their ends: down from the first place stays there.
  press("newTournamentButton");
  press("entryFeeDown");
  press("maxPlayersDown");
  EXPECT_EQ(text("entryFeeText"), "100");
  EXPECT_EQ(text("maxPlayersText"), "00");
  press("newTournamentClose");
  EXPECT_FALSE(shown("newTournamentPanel"));
  EXPECT_EQ(tables().size(), n);
}

TEST_F(RoyalRumbleFlow, PagesOfTheBackendsTournamentsAndJoiningTheThirteenth) {
  const std::string uid = player("Ada Obi", "ada@example.com", 100000);
  made(uid, 10, 10000, 10);
  openBrowser();
  EXPECT_EQ(RoyalRumbleScript::tournaments.size(), 10u);
  EXPECT_EQ(RoyalRumbleScript::totalPages, 1);
  EXPECT_EQ(rows().size(), 10u);
  EXPECT_FALSE(shown("paginationPanel"));
  // The backend balance stands above the list.
  EXPECT_TRUE(stepUntil([&] { return text("royalBalance") == "BALANCE 1,000"; }))
      << text("royalBalance");

  made(uid, 15, 10000, 10);
  press("royalBack");
  openBrowser();
  ASSERT_EQ(RoyalRumbleScript::tournaments.size(), 25u);
  EXPECT_EQ(RoyalRumbleScript::totalPages, 3);
  EXPECT_TRUE(shown("paginationPanel"));
  press("nextPage");
  auto page2 = rows();
  ASSERT_EQ(page2.size(), 10u);
  for (size_t i = 0; i < page2.size(); ++i)
    EXPECT_EQ(page2[i]->indexText->text, std::to_string(11 + i) + ".");

  const Tournament thirteenth = RoyalRumbleScript::tournaments[12];
  tapRow(2);
  EXPECT_EQ(RoyalRumbleScript::selectedTournament.id, thirteenth.id);
  ASSERT_TRUE(shown("confirmPanel"));
  Text* confirm = ui().confirmText;
  EXPECT_EQ(confirm->fontSize, 50);
  EXPECT_EQ(confirm->text, "Join '" + thirteenth.tournamentName +
                               "'\n0/10 Players\nEntry Fee : 100\n Prize Money : 0");
  ASSERT_TRUE(after([&] { press("confirmYes"); }, "Join Clicked"));
  EXPECT_TRUE(log_.anyContains("royalRumbleMatchJoinedCallback : successful message: "));
  EXPECT_TRUE(stepUntil([&] { return !shown("loaderPanel"); }));
  auto in = entrants(thirteenth.id);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].uid, uid);
  for (const auto& t : tables()) {
    EXPECT_EQ(t.players, t.id == thirteenth.id ? 1 : 0) << t.name;
  }
  EXPECT_EQ(balance(uid), 90000);
  EXPECT_TRUE(stepUntil([&] { return text("royalBalance") == "BALANCE 900"; }));

  // The row as the backend now holds it, and the start offered at once.
  ASSERT_TRUE(stepUntil([&] {
    return shown("confirmPanel") && confirm->text == "Do you want to \n start this game?";
  }));
  EXPECT_EQ(confirm->fontSize, 65);
  EXPECT_EQ(rows()[2]->players->text, "1/10 Players");
  EXPECT_EQ(rows()[2]->star->texture, "star");
  press("confirmNo");
  // The same row again before a new search: the start, not a second join.
  tapRow(2);
  EXPECT_EQ(confirm->text, "Do you want to \n start this game?");
  press("confirmNo");
  EXPECT_FALSE(shown("confirmPanel"));
  EXPECT_EQ(balance(uid), 90000);

  // After a new search the row is joined: the start question.
  press("royalBack");
  openBrowser();
  press("nextPage");
  tapRow(2);
  EXPECT_TRUE(RoyalRumbleScript::selectedTournament.registered);
  EXPECT_EQ(confirm->fontSize, 65);
  EXPECT_EQ(confirm->text, "Do you want to \n start this game?");
}

TEST_F(RoyalRumbleFlow, FivePagesTheDefaultFilterAndTimeLeftOfTheBackendsTournaments) {
  const std::string uid = player("Ada Obi", "ada@example.com", 0);
  // Started by the phone's clock: 47 h 0 min 1 s, 20 h and 49 h ago.
  const int64_t now = Clock::utcMillis();
  std::string ids[3];
  backend().run([&](Tournaments& t, int64_t) {
    ids[0] = t.create(uid, "Early", 1000000, 10, now - 47 * kHour - 1000);
    ids[1] = t.create(uid, "Midday", 1000000, 10, now - 20 * kHour);
    ids[2] = t.create(uid, "Gone", 1000000, 10, now - 49 * kHour);
  });
  // The backend answers 50 a page and the browser asks for the first page only.
  made(uid, 44, 10000, 10);
  openBrowser();
  ASSERT_EQ(RoyalRumbleScript::tournaments.size(), 47u);
  EXPECT_EQ(RoyalRumbleScript::totalPages, 5);
  auto labels = [&] {
    return std::vector<std::string>{text("firstText"), text("secText"), text("thirdText")};
  };
  auto lit = [&] {
    for (const char* h : {"firstHighlight", "secHighlight", "thirdHighlight"})
      if (shown(h)) return std::string(h);
    return std::string("none");
  };
  for (int i = 0; i < 2; ++i) press("thirdPage");  // 1 -> 3 -> 4
  EXPECT_EQ(world_->scene().findComponent<PaginationScript>()->curPage, 4);
  EXPECT_EQ(labels(), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(lit(), "secHighlight");
  press("nextPage");
  EXPECT_EQ(labels(), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(lit(), "thirdHighlight");

  // The three dated ones are the oldest: the last page, of 7 rows (the pages passed within
  // one frame left none of theirs behind).
  std::map<std::string, std::string> left;
  auto last = rows();
  EXPECT_EQ(last.size(), 7u);
  for (RoyalChild* r : last) left[r->tournament.id] = r->timeLeft ? r->timeLeft->text : "unset";
  EXPECT_EQ(left[ids[0]], "00:59:59");
  EXPECT_EQ(left[ids[1]], "28 hours");
  EXPECT_EQ(left[ids[2]], "00:00:00");

  // The filter dialog untouched: fee 100 to 10,000, players 3 to unlimited. A 10,000-unit
  // tournament of 4 players and one nobody has joined pass.
  std::string four, none;
  backend().run([&](Tournaments& t, int64_t nowMs) {
    four = t.create(uid, "Four", 1000000, 10, nowMs);
    none = t.create(uid, "None", 1000000, 10, nowMs);
    for (int i = 0; i < 4; ++i) {
      Profile p{"fixture" + std::to_string(i), "P" + std::to_string(i), "", "", "", 0, 0, 0, 0, 0};
      t.signIn(p, nowMs);
      t.credit(p.uid, 1000000, nowMs);
      t.join(p.uid, four, nowMs);
    }
  });
  press("filterButton");
  ASSERT_TRUE(after([&] { press("filterApply"); }, "getRoyalRumbleMatchesCallback"));
  EXPECT_FALSE(shown("filterPanel"));
  bool fourListed = false, noneListed = false;
  for (const auto& t : RoyalRumbleScript::tournaments) {
    fourListed = fourListed || (t.id == four && t.totalPlayers == 4);
    noneListed = noneListed || (t.id == none && t.totalPlayers == 0);
  }
  EXPECT_TRUE(fourListed);
  EXPECT_TRUE(noneListed);
  std::set<std::string> listed;
  for (int page = 0; page < 5; ++page) {
    for (RoyalChild* r : rows()) listed.insert(r->tournament.id);
    press("nextPage");
  }
  EXPECT_TRUE(listed.count(four)) << "the 4-player tournament was filtered out";
  EXPECT_TRUE(listed.count(none)) << "the 0-player tournament was filtered out";
}

TEST_F(RoyalRumbleFlow, TwoPlayersPlayTheSameStageSubmitOnceAndSeeTheSettledList) {
  std::string ann = player("Ann Lee", "ann@example.com", 50000);
  const std::string id = made(ann, 1, 10000, 2)[0];
  backend().run([&](Tournaments& t, int64_t nowMs) {
    t.join(ann, id, nowMs);  // Ann joined earlier from another phone
  });

  struct Run {
    std::vector<Made> seen;
    std::vector<Spawn> spawns;
  };
  auto playOnce = [&](int score, Run& r) {
    openBrowser();
    ASSERT_FALSE(rows().empty());
    tapRow(0);
    EXPECT_EQ(RoyalRumbleScript::selectedTournament.id, id);
    if (!RoyalRumbleScript::selectedTournament.registered) {
      ASSERT_TRUE(after([&] { press("confirmYes"); }, "royalRumbleMatchJoinedCallback : success"));
      press("royalBack");
      openBrowser();
      tapRow(0);
    }
    ASSERT_TRUE(RoyalRumbleScript::selectedTournament.registered);
    r.seen = playTheStage(score);
    r.spawns = Multiplayer::objSpawns;
  };

  // Ann's game; a second game-over call (as a late revive countdown would make) sends
  // nothing more.
  Run annRun;
  playOnce(5, annRun);
  ASSERT_FALSE(HasFatalFailure());
  game().gameOver();
  for (int i = 0; i < 30; ++i) world_->step();
  EXPECT_EQ(linesHolding("this is the successful message: ") +
                linesHolding("this is the error message: "),
            1);
  auto in = entrants(id);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_TRUE(in[0].score.has_value());
  EXPECT_EQ(*in[0].score, 5);
  EXPECT_FALSE(shown("restartButt")) << "no second game without a new entry";

  // Bob signs in on this phone afterwards, joins through the confirmation and plays.
  stop();
  std::filesystem::remove(data_ + "/credentials.json");
  start();
  std::string bob = player("Bob Ray", "bob@example.com", 50000);
  ASSERT_NE(bob, ann);
  Run bobRun;
  playOnce(4, bobRun);
  ASSERT_FALSE(HasFatalFailure());

  // The stage came from the backend: 400 listed objects, the same for both, in order.
  ASSERT_EQ(annRun.spawns.size(), 400u);
  ASSERT_EQ(bobRun.spawns.size(), annRun.spawns.size());
  for (size_t i = 0; i < annRun.spawns.size(); ++i) {
    EXPECT_EQ(bobRun.spawns[i].ID, annRun.spawns[i].ID) << i;
    EXPECT_EQ(bobRun.spawns[i].X, annRun.spawns[i].X) << i;
  }
  // And both games met it from its first object at the same reference x.
  const size_t common = std::min(annRun.seen.size(), bobRun.seen.size());
  ASSERT_GE(common, 3u) << "the stage did not rise";
  for (size_t i = 0; i < common; ++i) {
    EXPECT_EQ(annRun.seen[i].kind, bobRun.seen[i].kind) << i;
    EXPECT_NEAR(annRun.seen[i].x, bobRun.seen[i].x, 0.5f) << i;
    EXPECT_EQ(annRun.seen[i].kind, annRun.spawns[i].ID) << i;
    EXPECT_NEAR(annRun.seen[i].x, annRun.spawns[i].X, 1.0f) << i;
  }

  // Both places have played: the backend settled it, Ann's 5 beat Bob's 4.
  auto settled = tables();
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_TRUE(settled[0].settled) << [&] {
    std::string out = std::to_string(settled[0].players) + " players, " +
                      std::to_string(settled[0].submitted) + " submitted:";
    for (const auto& e : entrants(id))
      out += " " + e.firstName + "=" + (e.score ? std::to_string(*e.score) : "none");
    for (const auto& t : log_.texts()) out += "\n" + t;
    return out;
  }();
  EXPECT_EQ(balance(ann), 50000 - 10000 + 20000);
  EXPECT_EQ(balance(bob), 50000 - 10000);

  // The player list from the ended tournament's row.
  press("menu");
  openBrowser();
  tapRow(0);
  ASSERT_TRUE(shown("BottomPanel"));
  EXPECT_EQ(text("BottomPanelButton"), "View Results");
  ASSERT_TRUE(after([&] { press("BottomPanelClose"); }, "------------------------------------"));
  EXPECT_TRUE(shown("royalListPanel"));
  EXPECT_EQ(text("royalListHeader"), "Tournament 'Cup 1'");
  ASSERT_EQ(RoyalRumbleScript::players.size(), 2u);
  EXPECT_EQ(RoyalRumbleScript::players[0].name, "Ann Lee");
  EXPECT_EQ(RoyalRumbleScript::players[0].score, 5);
  EXPECT_EQ(RoyalRumbleScript::players[1].name, "Bob Ray");
  EXPECT_EQ(RoyalRumbleScript::players[1].score, 4);
  // Rows come with the next second's list builder.
  std::vector<GameObject*> listRows;
  ASSERT_TRUE(stepUntil(
      [&] {
        listRows.clear();
        for (auto& c : world_->scene().findWithTag("RoyalList")->children())
          if (!c->destroyPending()) listRows.push_back(c.get());
        return listRows.size() == 2;
      },
      5));
  world_->step();  // the rows start
  struct Row {
    const char* name;
    const char* score;
    const char* place;
    const char* trophy;
  };
  // Bob asks: his own row is marked.
  const Row want[] = {{"Ann Lee", "5", "1", "gold"}, {"Bob Ray (YOU)", "4", "2", "blank"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(listRows[i]->find("name")->getComponent<Text>()->text, want[i].name);
    EXPECT_EQ(listRows[i]->find("score")->getComponent<Text>()->text, want[i].score);
    EXPECT_EQ(listRows[i]->find("indexText")->getComponent<Text>()->text, want[i].place);
    EXPECT_EQ(listRows[i]->find("trophy")->getComponent<RawImage>()->texture, want[i].trophy);
  }
  press("royalListClose");
  EXPECT_FALSE(shown("royalListPanel"));
}

}  // namespace
}  // namespace pobo::test
