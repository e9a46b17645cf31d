/*
 * Routes values to one of two stores by key: the authorization key goes to the credential store
 * and other keys to the preferences. The save and get functions make that choice through
 * isAuthorization, and the saveAuthKey and getAuthKey helpers pass through them.
 */
#include "competitions/LocalStorageUtil.h"

#include "platform/prefs/Prefs.h"

namespace pobo {
namespace {

// Indexed by the value of Keys, so the order here must match the enum.
const char* kNames[] = {"firstName", "lastName", "email", "games",    "wins",
                        "draws",     "losses",   "cash",  "photoUrl", "authorization"};

bool isAuthorization(const std::string& key) {
  return key == kNames[static_cast<int>(LocalStorageUtil::Keys::authorization)];
}

}  // namespace

std::string LocalStorageUtil::keyName(Keys key) {
  auto i = static_cast<size_t>(key);
  // A value outside the table gives "" instead of reading past its end.
  return i < std::size(kNames) ? kNames[i] : "";
}

void LocalStorageUtil::saveAuthKey(const std::string& value) {
  saveAuthKey(keyName(Keys::authorization), value);
}

std::string LocalStorageUtil::getAuthKey() {
  return get(keyName(Keys::authorization));
}

void LocalStorageUtil::saveAuthKey(const std::string& key, const std::string& value) {
  save(key, value);
}

void LocalStorageUtil::save(const std::string& key, const std::string& value) {
  if (!isAuthorization(key)) {
    Prefs::setString(key, value);
  } else if (value.empty()) {
    Credentials::store().erase(key);
  } else {
    Credentials::store().set(key, value);
  }
}

void LocalStorageUtil::save(const std::string& key, int value) {
  // The credential store is written as text here, so a number such as 7 is saved as "7" through
  // the text overload.
  if (isAuthorization(key))
    save(key, std::to_string(value));
  else
    Prefs::setInt(key, value);
}

std::string LocalStorageUtil::get(const std::string& key) {
  return isAuthorization(key) ? Credentials::store().get(key) : Prefs::getString(key);
}

}  // namespace pobo
