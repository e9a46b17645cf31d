#pragma once
// The words of the house ads in the game's eight languages: three messages about the game's
// own features, and the rewarded video's countdown lines.
#include <string>

namespace pobo {

struct HouseAdCopy {
  std::string title[3];  // 0 the wheel, 1 tournaments, 2 inviting friends
  std::string line[3];
  std::string rewardIn;  // "%d" stands for the seconds left
  std::string rewardEarned;
  std::string watchToEnd;  // shown during the countdown
  std::string closeToCollect;
};

// The copy for a language name ("english", "french", ...); English for anything else.
const HouseAdCopy& houseAdCopy(const std::string& language);

}  // namespace pobo
