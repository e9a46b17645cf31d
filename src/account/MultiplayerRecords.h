#pragma once
// Plain records of connected games: one object of a shared stage, a 1v1 match and its host.
#include <cstdint>
#include <string>
#include <utility>

namespace pobo {

// One listed stage object. X is in a frame 720 pixels wide, so the stage looks the same on
// every screen.
struct Spawn {
  std::string ID;  // "platform", "breakPlatform" or "spikes"
  float X = 0;
  bool HasLife = false;  // carried along; connected games have no pickups

  Spawn() = default;
  Spawn(std::string id, float x, bool hasLife) : ID(std::move(id)), X(x), HasLife(hasLife) {}
  bool operator==(const Spawn&) const = default;
};

struct Match {
  std::string ID, gameID, date, player1ID, player2ID;
  int32_t p1Life = 0, p2Life = 0, p1Score = 0, p2Score = 0, stake = 0;
  float p1X = 0, p1Y = 0, p2X = 0, p2Y = 0;
  std::string winnerID, p1Ready, p2Ready;
  int32_t bladeInterval = 0, spawnIndex = 0;

  Match() = default;
  Match(std::string game, std::string player1, std::string player2, int32_t amount);
  void setWinner(const std::string& playerId) { winnerID = playerId; }
  // Matches live in the cloud's match nodes; nothing is written from here.
  void updateDatabase() {}
};

struct Host {
  std::string hostID;
  int32_t stake = 0;

  Host() = default;
  Host(std::string id, int32_t amount) : hostID(std::move(id)), stake(amount) {}
};

}  // namespace pobo
