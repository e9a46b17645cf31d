#pragma once
// Physics layers of the stage and which of them touch. Set once when the game scene wakes.
namespace pobo {

class PhysicsWorld;

namespace StageLayers {
constexpr int ghost = 8;           // a dying player, the opponent's ghost: touches nothing
constexpr int player = 9;          // the player's body
constexpr int platforms = 10;      // platforms and breakable platforms
constexpr int walls = 11;          // the side walls ("Finish")
constexpr int hazards = 12;        // spikes, blades, the spike strips
constexpr int pickupBodies = 13;   // a pickup's solid part: rests on platforms only
constexpr int pickupSensors = 14;  // a pickup's trigger: meets the player only

// The game's own gravity, in pixels per second squared before a body's gravity scale. Bodies
// scale it by H/9, so the fall is the same fraction of the screen on every screen size.
constexpr float gravity = -9.81f;

void configure(PhysicsWorld& world);
}  // namespace StageLayers

}  // namespace pobo
