#pragma once
// The player's body: falls and bounces on the rising platforms, steered by the first touch,
// dies on a hazard, and is replaced by a fresh copy of itself (respawn) with a few seconds of
// invincibility. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/physics/Physics2D.h"
#include "platform/scene/Component.h"

namespace pobo {

class PictureAnimation;

class PlayerPhysics : public Behaviour<PlayerPhysics> {
 public:
  PlayerPhysics() = default;
  // A copy is a new body: only the scene's settings carry over, never the instance state.
  PlayerPhysics(const PlayerPhysics& other);

  Rigidbody2D* rb = nullptr;
  PictureAnimation* icon = nullptr;
  float horizontalSpeed = 0;
  bool isMoving = false;
  bool isDying = false;
  bool died = false;
  bool isGameOver = false;
  bool played = false;  // this body has been in a running game (a new game needs a fresh one)
  float lastUpdate = 0;
  std::vector<int32_t> instances;  // platform colliders bounced on
  std::optional<Collision2D> col;  // the last contact received while invincible

  static inline float X = 0;
  static inline float Y = 0;
  static inline int32_t invincible = 0;
  static inline int32_t reviveInterval = 0;

  void awake() override;
  void start() override;
  void update() override;
  void onCollisionEnter2D(const Collision2D& contact) override;

  void contact(const Collision2D* record);
  void die();
  void finalizeDeath();
  void respawn();
  // A new game from the menu: unless this body is still the untouched one of the scene, it is
  // replaced by a fresh body standing on a platform of the waiting stage.
  void freshStart();
  // Shows the body as character `id` (its picture, blink and poof frames); an id the shop
  // does not sell leaves the picture as it is.
  void dress(const std::string& id);
  // The centre is outside the screen: the body has left the world.
  bool offScreen() const;

  static void resetClassState();

 private:
  // Replaces this body by a fresh copy at `at` (the shared part of respawn and freshStart).
  void replaceAt(Vec3 at);
};

// The opponent's ghost in a 1v1 match: held where Player2Physics::X, Y say.
class Player2Physics : public Behaviour<Player2Physics> {
 public:
  Rigidbody2D* rb = nullptr;
  GameObject* icon = nullptr;
  int32_t life = 3;

  static inline float X = 0;
  static inline float Y = 0;

  void awake() override;
  void start() override;
  void update() override;
};

}  // namespace pobo
