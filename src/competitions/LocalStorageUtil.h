#pragma once
// The backend's authorization value and plain preference access for the tournament screens.
// The authorization value lives in the credential store (never the preferences file) under
// "authorization" and is never logged; a plain write or read of that key goes there too.
// Thread-safe (the stores are).
#include <cstdint>
#include <string>

namespace pobo {

class LocalStorageUtil {
 public:
  enum class Keys : int32_t {
    firstName = 0,
    lastName = 1,
    email = 2,
    games = 3,
    wins = 4,
    draws = 5,
    losses = 6,
    cash = 7,
    photoUrl = 8,
    authorization = 9,
  };
  // The preferences key of a member: its name ("authorization").
  static std::string keyName(Keys key);

  // An empty value removes the stored one.
  static void saveAuthKey(const std::string& value);
  // "" when none is stored.
  static std::string getAuthKey();

  static void saveAuthKey(const std::string& key, const std::string& value);
  static void save(const std::string& key, const std::string& value);
  static void save(const std::string& key, int value);
  static std::string get(const std::string& key);
};

}  // namespace pobo
