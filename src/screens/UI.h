#pragma once
// The screen controller. So far only what the arcade game needs: the single-player game
// screen, the lives display, the revive and game-over captions, and the class-wide screen
// state. Menus, layout, animations and the other screens come with their own features.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class Text;
class RawImage;

class UI : public Behaviour<UI> {
 public:
  static inline float scrollSpeed = 0;  // set by GameCode at scene start
  static inline float version = 9.0f;
  static inline std::atomic<bool> doneLoading{false};  // written by load completions
  static inline bool gotChar = false;
  static inline int32_t index = 0;
  static inline int32_t matchTimer = -1;
  static inline std::string language;

  bool startingGame = false;
  bool displayingMatchUp = false;
  bool isDraw = false;
  bool oppSpawned = false;
  // Life indicator images for 0, 1, 2 and 3 lives.
  std::array<std::string, 4> lifeImages{};

  GameObject* UIPanel = nullptr;
  GameObject* UIPanel2 = nullptr;
  GameObject* menuPanel = nullptr;
  GameObject* tutorialPanel = nullptr;
  GameObject* extraLifePanel = nullptr;
  GameObject* gameOverPanel = nullptr;
  Text* scoreText = nullptr;
  Text* tutText = nullptr;
  Text* gameOverText = nullptr;
  Text* counterText = nullptr;
  Text* extraText = nullptr;
  Text* noText = nullptr;
  RawImage* life = nullptr;
  RawImage* p1life = nullptr;
  RawImage* p2life = nullptr;

  void configure(const ComponentConfig& cfg) override;
  void start() override;
  void update() override;

  // Redraws the lives from GameCode.life (clamped at 0) and, in a connected game, both players'.
  void updateLife();
  // Toast plus a log line. TODO(menus): draw the toast on screen; for now the log line only.
  void showMessage(const std::string& message);

  // TODO(menus): switch to the game screen and run the opening animation.
  void proceedStartSingle();
  // TODO(leaderboards): refresh the list screens.
  void setLeaderBoardData();
  // TODO(match-up): start a 1v1 game.
  void startMultiPlayer();
  // TODO(match-up): show the 1v1 result.
  void showWinner();
  // TODO(panels): open the rate-the-game panel.
  void openRatePanel();

  static void resetClassState();
};

}  // namespace pobo
