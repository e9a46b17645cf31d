#pragma once
// Inside FBHolder: what the sign-in and profile-load workers hand to the main thread.
// Workers fill these under HandOff::mutex, then raise the flags; the main thread copies them
// into the class-wide fields in FBHolder::update.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/FBHolder.h"

namespace pobo {

// The signed-in user, from the cloud sign-in.
struct SignedInUser {
  std::string userName;  // lower-cased
  std::string email;
  std::string userID;
  std::string photoUrl;
};

// The game settings read from "info", up to the first missing key.
struct SettingsStage {
  std::optional<int32_t> version, paydate, inviteReward;
  std::optional<float> gold, silver, bronze, extra1, extra2;
  std::optional<int32_t> winGold, winSilver, winBronze, winExtra1, winExtra2, minimum;
  std::optional<std::string> gemLeaderboard, cashLeaderboard;
  bool complete = false;  // every key was read
};

// The profile values the record step works on: the main thread's values when the sign-in
// started, changed as the record says.
struct ProfileState {
  User me{"", "", "", "", 0};
  float myCash = 0;
  int32_t gems = 0;  // GameCode.gems
  int32_t todaysGems = 0;
  int32_t todaysCash = 0;
  int32_t sysDay = 0;
  int32_t rewardDay = 0;
  int32_t unpaidDay = 0;  // the record's "unpaidDay"
  bool newDay = false;    // this load started the calendar day
  std::string refID;
  std::string userName;
  std::string email;
  bool isLegit = false;
  float pend = 0;
  float cashout = 0;
  int32_t watched = 0;
  bool bonused = false;
  int32_t myHighScore = 0;
  int32_t highScore = 0;             // GameCode.highScore
  int32_t gamesPlayed = 0;           // FBHolder.gamesPlayed
  int32_t localGames = 0;            // GameCode.gamesPlayed when the sign-in started
  int32_t localGamesCounted = 0;     // how many of those the record now holds
  std::set<std::string> ledgerKeys;  // the record's "transactions"
};

struct FBHolder::HandOff {
  std::mutex mutex;
  std::optional<SignedInUser> user;
  std::optional<SettingsStage> settings;
  std::optional<ProfileState> profile;
};

struct FBHolder::Session {
  std::shared_ptr<HandOff> handOff;
  std::shared_ptr<std::atomic<bool>> ready, isLoggedIn, connected, signingIn;
  std::shared_ptr<CloudServices> services;
  Executor main;  // the component's main thread
  DatabaseReference reference;
  int32_t curDay = 0;
  SignedInUser user;
  ProfileState state;  // only the record step touches it once the read is sent
};

}  // namespace pobo
