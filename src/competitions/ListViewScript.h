#pragma once
// One row of a leaderboard list (the row template's component). When the engine starts the
// row it takes the entry whose position is the number of rows already shown, fills place,
// avatar, name, value, trophy and prize, and registers itself in GameCode.leaderboardItems.
// Rows under the tournament player list ("RoyalList") take RoyalRumbleScript.players.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/routine/Routine.h"
#include "platform/scene/Component.h"

namespace pobo {

class GameObject;
class Mascots;
class RawImage;
class Text;
class User;

class ListViewScript : public Behaviour<ListViewScript> {
 public:
  // Prize tiers: places in each tier counted from the top; the least value that earns a prize.
  static inline int32_t gold = 0, silver = 0, bronze = 0, extra1 = 0, extra2 = 0;
  static inline int32_t minimum = 0;

  // The row's parts, found by name among its children when it starts.
  Text *name = nullptr, *score = nullptr, *score2 = nullptr, *moneyText = nullptr,
       *moneyText2 = nullptr, *indexText = nullptr;
  RawImage *avatar = nullptr, *trophy = nullptr, *scoreicon = nullptr, *avatarMask = nullptr;
  GameObject *img = nullptr, *moneyIco = nullptr, *cashIcon = nullptr;
  std::string coloredMask = "mascot_mask";  // the ring drawn around a mascot

  int32_t index = 0;
  Mascots* mascots = nullptr;
  std::string photoUrl;

  void configure(const ComponentConfig& cfg) override;
  void start() override;

  static Routine SetImage(std::string URLstring, RawImage* image);
  void SetRandomMascot(RawImage* avatar, const std::vector<std::string>& images);
  void SetMascotMask(RawImage* avatarMask, const std::string& coloredMask);

  // Amount text of a prize: the float's plain decimal ("500", "12.5").
  static std::string prizeText(float amount);

 private:
  void findParts();
  void fill(const User& u, bool gemBoard, bool cashBoard);
};

}  // namespace pobo
