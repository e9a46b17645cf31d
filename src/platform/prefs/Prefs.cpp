#include "platform/prefs/Prefs.h"

#include <mutex>

#include "platform/prefs/MemoryPrefsStore.h"

namespace pobo {
namespace {

// A reference handed out by store() stays valid until the next setStore().
template <typename Store, typename Default>
struct Slot {
  std::mutex mutex;
  std::shared_ptr<Store> store;

  Store& get() {
    std::lock_guard lock(mutex);
    if (!store) store = std::make_shared<Default>();
    return *store;
  }
  void set(std::shared_ptr<Store> s) {
    std::lock_guard lock(mutex);
    store = std::move(s);
  }
};

Slot<PrefsStore, MemoryPrefsStore>& prefsSlot() {
  static Slot<PrefsStore, MemoryPrefsStore> slot;
  return slot;
}

Slot<CredentialStore, MemoryCredentialStore>& credentialSlot() {
  static Slot<CredentialStore, MemoryCredentialStore> slot;
  return slot;
}

}  // namespace

PrefsStore& Prefs::store() {
  return prefsSlot().get();
}

// nullptr goes back to a fresh in-memory store.
void Prefs::setStore(std::shared_ptr<PrefsStore> store) {
  prefsSlot().set(std::move(store));
}

CredentialStore& Credentials::store() {
  return credentialSlot().get();
}

void Credentials::setStore(std::shared_ptr<CredentialStore> store) {
  credentialSlot().set(std::move(store));
}

}  // namespace pobo
