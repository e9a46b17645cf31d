/*
 * Implements both store interfaces over maps in memory, so the contents end with the object. Each
 * method holds its own store's mutex for the whole call and returns by value, so no reference into
 * a map outlives the lock.
 */
#include "platform/prefs/MemoryPrefsStore.h"

namespace pobo {

int MemoryPrefsStore::getInt(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return 0;
  // get_if gives null when the key holds a text, where std::get would throw.
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : 0;
}

void MemoryPrefsStore::setInt(const std::string& key, int value) {
  std::lock_guard lock(mutex_);
  // Assigning replaces the kind as well: "a" stored under this key before is gone once 3 is set.
  values_[key] = value;
}

std::string MemoryPrefsStore::getString(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return "";
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : "";
}

void MemoryPrefsStore::setString(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
}

bool MemoryPrefsStore::hasKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  return values_.count(key) != 0;
}

void MemoryPrefsStore::deleteKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
}

std::string MemoryCredentialStore::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? "" : it->second;
}

void MemoryCredentialStore::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  values_[key] = value;
}

void MemoryCredentialStore::erase(const std::string& key) {
  std::lock_guard lock(mutex_);
  values_.erase(key);
}

}  // namespace pobo
