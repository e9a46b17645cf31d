#pragma once
// What the autopilot plays on: the engine it reads, frames it runs and one finger on the
// screen. The headless world serves it with scripted touches; the window turns the finger into
// mouse events, so the game sees the pilot through the same input a player's mouse goes by.
namespace pobo {

class Engine;

class Playfield {
 public:
  virtual ~Playfield() = default;
  virtual Engine& engine() = 0;
  // One frame of 1/60 s; false once the run is over (the window was closed).
  virtual bool advance() = 0;
  // In game pixels, y up. Each holds for the frames that follow until changed; a move while
  // no finger is down puts one down.
  virtual void touchDown(float x, float y) = 0;
  virtual void touchMove(float x, float y) = 0;
  virtual void touchUp() = 0;
};

}  // namespace pobo
