#pragma once
// The account component: sign-in, balances and profile counters. Only what the arcade game
// touches so far; sign-in, profile sync and the wallet fill in the rest.
#include <cstdint>
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class FBHolder : public Behaviour<FBHolder> {
 public:
  static inline std::string userName;  // "" while not signed in
  static inline std::string userID;
  static inline float myCash = 0;
  static inline int32_t gamesPlayed = 0;  // the profile's total of games
  static inline int32_t todaysCash = 0;
  static inline int32_t todaysGems = 0;
  static inline int32_t invReward = 0;  // 2 in a bonus country
  static inline int32_t version = 0;    // the cloud's minimum app version

  // Blocking probe: true when the device is online.
  // TODO(connectivity): probe the connectivity-check address; offline until then.
  static bool CheckForInternetConnection();
  // TODO(profile-sync): write the profile to the cloud.
  void updateDatabase();
  // TODO(profile-sync): write the owned characters, then the profile.
  void updateChars();

  static void resetClassState();
};

}  // namespace pobo
