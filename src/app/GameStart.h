#pragma once
// Starting play without the menus, and putting class-wide state back between games in one
// process (tests, benchmarks).
namespace pobo {

class Scene;

// After the scene has loaded: a single-player game as the single-player start leaves it, with
// the game screen shown and the tutorial hint waiting for the first touch.
void startDirectSinglePlayer(Scene& scene);

// Every class-wide field of the game's classes back to its value at program start.
void resetClassWideState();

}  // namespace pobo
