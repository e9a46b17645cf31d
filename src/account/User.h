#pragma once
// The shared record of a player (cloud record, invite rows, board rows). Its JSON form lists
// the fields in declaration order; that order is part of the stored initial record.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace pobo {

class User {
 public:
  std::string name;
  std::string id;
  std::string refID;
  std::string referredBy;
  std::string email;  // in invite rows: "yes" or "no" (referral paid or not)
  std::string photoUrl;
  int32_t score = 0;
  int32_t gems = 0;
  float cash = 0;
  int32_t games = 0;

  User(std::string id, std::string name, std::string email, std::string photoUrl, int32_t score);

  // {"name", "id", "refID", "referredBy", "email", "photoUrl", "score", "gems", "cash", "games"}
  nlohmann::ordered_json toJson() const;
};

// A display name lower-cased (ASCII and the common Latin, Greek and Cyrillic capitals).
std::string lowerCased(const std::string& text);

// The player as a new record: lower-cased display name, the local best score, gems and
// games 0, empty referral fields.
User newRecordUser(const std::string& userId, const std::string& displayName,
                   const std::string& email, const std::string& photoUrl, int32_t localBest);
// The initial record written for a player without one: sets `me.cash` to 5 and returns the
// JSON of `me`.
nlohmann::ordered_json initialRecord(User& me);

}  // namespace pobo
