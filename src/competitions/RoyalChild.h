#pragma once
// One row of the tournament browser. When the engine starts the row it takes the page's
// entry whose position is the number of rows already shown; every frame it refreshes the
// time left and the star. Main thread only.
#include <cstdint>
#include <string>

#include "competitions/Tournament.h"
#include "platform/scene/Component.h"

namespace pobo {

class Button;
class RawImage;
class Text;

class RoyalChild : public Behaviour<RoyalChild> {
 public:
  Text *indexText = nullptr, *name = nullptr, *players = nullptr, *entryFee = nullptr,
       *prize = nullptr, *timeLeft = nullptr;
  Button* select = nullptr;
  RawImage* star = nullptr;
  int32_t index = 0;
  Tournament tournament;

  void start() override;
  void update() override;
  // Shows `tournament` (again, after the backend told more about it).
  void showTournament();

  void selectMatch(int matchIndex);
  // The time left of a tournament that started at `matchStartTimeStamp` (ms): it runs 48 h.
  static std::string GetRemainingTime(int64_t matchStartTimeStamp);
  // "star2" started or played, "star" joined, "blank" otherwise.
  static std::string DetermineBackgroundPanelColor(const Tournament& t);

 private:
  bool live_ = false;  // a row of the list (the template itself stays idle)
};

}  // namespace pobo
