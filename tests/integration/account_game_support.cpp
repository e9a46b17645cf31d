/*
 * Runs the real game scene against an embedded cloud inside the test process, one run at a time
 * between start() and stop(). Game requests pass through a transport whose rule reads shared
 * atomic switches, so a test can spoil the network in the middle of a run. Helpers that play the
 * operator or the backend go straight to the local cloud and work even while the game is offline.
 * Waiting is done by stepping frames until a condition holds, with flush() as the barrier for
 * database writes.
 */
#include "integration/account_game_support.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "cloud/LocalCloud.h"
#include "game/GameCode.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/random/RequestId.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "screens/SignInDialog.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo::test {

// Folder, clock and preferences are put in place before anything that reads them. The preferences
// store is made here and not in start(), so it carries over from one run to the next within a
// test.
void AccountGame::SetUp() {
  char pattern[] = "/tmp/pobo-accgame-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  data_ = dir_ + "/pobo";  // as $XDG_DATA_HOME/pobo with XDG_DATA_HOME = dir_
  setDataFolder(data_);
  Log::setStderr(false);
  clock_ = std::make_shared<ManualClockSource>();
  clock_->setUtc(2024, 5, 14, 10, 0, 0);
  Clock::setSource(clock_);
  prefs_ = std::make_shared<MemoryPrefsStore>();
  Prefs::setStore(prefs_);
  Prefs::setString("language", "english");  // straight to the main menu
  recording_ = std::make_unique<RecordingServicesGuard>(data_);
  Strings::setLanguage("english");
  resetClassWideState();
  registerGameComponents();
  settings_.country = "Ghana";  // no addresses: the embedded cloud in dataFolder()
}

void AccountGame::TearDown() {
  // Comes first because ending a run still uses the cloud, the recording services and the data
  // folder, which the lines below take away. It does nothing if the test has already stopped.
  stop();
  recording_.reset();
  resetClassWideState();
  Prefs::setStore(nullptr);
  Clock::setSource(nullptr);
  setDataFolder("");
  Log::setStderr(true);
  // The error_code overload keeps a failed removal from throwing out of the teardown.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void AccountGame::start() {
  log_.clear();  // what a run waits for are this run's lines
  // A new store object on the same file for each run, so a login is found again only if it was
  // really written to disk.
  Credentials::setStore(std::make_shared<FileCredentialStore>(data_ + "/credentials.json"));
  CloudSetup::Options o;
  // The rule captures its own shared pointers to the switches, so worker threads can read them
  // without touching the fixture.
  auto offline = offline_;
  auto failUpdates = failUpdates_;
  auto updateFault = updateFault_;
  auto failClaims = failClaims_;
  auto claimFault = claimFault_;
  o.wrapTransport = [this, offline, failUpdates, updateFault, failClaims,
                     claimFault](std::shared_ptr<HttpClient> inner) {
    net_ = std::make_shared<FaultyTransport>(
        std::move(inner),
        [offline, failUpdates, updateFault, failClaims, claimFault](const HttpRequest& r) {
          // Order matters: offline wins over the narrower faults, so a PATCH sent while offline is
          // refused even if updateFault_ says otherwise.
          if (offline->load()) return Fault::Refused;
          if (failUpdates->load() && r.method == "PATCH") return updateFault->load();
          if (failClaims->load() && r.path().rfind("/economy/", 0) == 0) return claimFault->load();
          return Fault::None;
        });
    return net_;
  };
  setup_ = std::make_unique<CloudSetup>(settings_, o);
  setup_->install();
  world_ = std::make_unique<HeadlessWorld>();
  world_->engine().makeCurrent();
  world_->loadScene(assetsFolder() + "/scene/scene.json");
  startGameScene(world_->scene(), AppOptions{});
  world_->step();
}

void AccountGame::stop() {
  if (!world_) return;
  // Skipped when offline, where the write that flush() waits on would itself be refused.
  if (!offline_->load()) flush();
  world_.reset();
  // Requests still on their way finish against the cloud before it goes.
  WorkerPool::shared().waitIdle();
  setup_.reset();
  net_.reset();
  // Drained again because taking down the setup may leave tasks behind, and none may run while
  // class-wide state is being reset.
  WorkerPool::shared().waitIdle();
  resetClassWideState();
}

// Returns the new user's ID, or an empty string if the dialog did not open. The password is
// derived from the email, so a test can work it out for a later login.
std::string AccountGame::signIn(const std::string& name, const std::string& email) {
  EXPECT_TRUE(stepUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  Operations::call("FBHolder.openProfile", "");
  SignInDialog* dialog = SignInDialog::current();
  EXPECT_TRUE(dialog && dialog->isOpen());
  if (!dialog) return "";
  press("signInMode");  // a new player makes their account
  dialog->nameField->text = name;
  dialog->emailField->text = email;
  dialog->passwordField->text = "pass-" + email;
  dialog->repeatField->text = "pass-" + email;
  press("signInOk");
  EXPECT_TRUE(stepUntil(
      [&] { return log_.anyContains("New Ref ID: ") && log_.contains("Finalizing Log In..."); }));
  flush();
  return FBHolder::userID;
}

// Waits for a different log line than signIn(), so a returning player who was wrongly given a new
// Ref ID times out here. The flush runs even then.
bool AccountGame::signedInAgain() {
  bool ok = stepUntil([&] {
    return log_.anyContains("No need to generate Ref ID: ") &&
           log_.contains("Finalizing Log In...");
  });
  flush();
  return ok;
}

// Time is measured on the real steady clock, since the manual clock would not end the wait. A
// frame runs before each check, so even a condition that already holds costs one step; the short
// sleep gives worker threads room.
bool AccountGame::stepUntil(const std::function<bool()>& pred, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    world_->step();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void AccountGame::flush() {
  auto services = setup_ ? setup_->services() : nullptr;
  if (!services || !services->mainDatabase) return;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // A write starts only once everything issued before it has ended.
  std::string uid = FBHolder::userID.empty() ? "nobody" : FBHolder::userID;
  services->mainDatabase->root().child("users").child(uid).child("unused").setValue(
      nullptr, [&](const std::string&) {
        // Notifying under the lock keeps flush() from returning and destroying the condition
        // variable while this call still uses it.
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
      });
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
  }
  WorkerPool::shared().waitIdle();
  // Completions handed to the main thread are taken only during a frame.
  if (world_) world_->step();
}

std::vector<std::string> pathKeys(const std::string& path) {
  std::vector<std::string> keys;
  std::string part;
  // The added slash closes the last part, so "users//a" gives "users" and "a", and an empty path
  // gives no keys.
  for (char c : path + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      keys.push_back(part);
      part.clear();
    }
  }
  return keys;
}

nlohmann::json AccountGame::record(const std::string& uid) {
  return setup_->localCloud()->store().read([&](cloud::TreeStore::Reader& r) {
    return r.get({"users", uid});
  });
}

void AccountGame::operatorSet(const std::string& path, const nlohmann::json& value) {
  setup_->localCloud()->store().write([&](cloud::TreeStore::Writer& w) {
    w.set(pathKeys(path), value);
    return nlohmann::json();
  });
}

void AccountGame::offline(bool on) {
  offline_->store(on);
}

void AccountGame::failClaims(bool on, Fault how) {
  // The kind of fault is stored before the switch, so a network thread that sees the switch on
  // also finds the right kind.
  claimFault_->store(how);
  failClaims_->store(on);
}

bool AccountGame::claimsSettled(double seconds) {
  return stepUntil([] { return EconomyClient::waiting().empty(); }, seconds);
}

nlohmann::json AccountGame::book(const std::string& uid) {
  nlohmann::json out;
  setup_->localCloud()->backend().runEconomy(
      [&](cloud::backend::Economy& e, int64_t) { out = e.balances(uid); });
  return out;
}

void AccountGame::setPrize(const std::string& uid, int64_t hundredths) {
  setup_->localCloud()->backend().runEconomy(
      [&](cloud::backend::Economy& e, int64_t) { e.setPrize(uid, hundredths); });
  setup_->localCloud()->backend().writeMirrors({uid});
}

void AccountGame::earn(const std::string& uid, int cash, int gems) {
  setup_->localCloud()->backend().runEconomy([&](cloud::backend::Economy& e, int64_t) {
    // The seconds grow with the amount, keeping the claim under three items a second: 10 cash and
    // 2 gems give 12 / 3 + 1 = 5 seconds. A new request ID per call makes two equal calls two
    // separate claims.
    auto a = e.claim(uid, "pickups", newRequestId(),
                     {{"seconds", (cash + gems) / 3 + 1}, {"cash", cash}, {"gems", gems}});
    EXPECT_EQ(a.status, 200) << a.message;
  });
  setup_->localCloud()->backend().writeMirrors({uid});
}

void AccountGame::failUpdates(bool on, Fault how) {
  updateFault_->store(how);
  failUpdates_->store(on);
}

// False both for an object that is missing and for one hidden by itself or a parent, so a misspelt
// name reads as not shown.
bool AccountGame::shown(const char* name) {
  GameObject* o = world_->scene().find(name);
  return o && o->activeInHierarchy();
}

// Clicks the component directly, without a touch, so it does not prove that a player could reach
// the button. A failed ASSERT ends only this call.
void AccountGame::press(const char* name) {
  GameObject* o = world_->scene().find(name);
  ASSERT_TRUE(o) << name;
  ASSERT_TRUE(o->getComponent<Button>()) << name;
  o->getComponent<Button>()->click();
}

std::vector<std::string> AccountGame::toasts() {
  return (*recording_)->toasts->texts();
}

// Needs a started run, as does ui(): both dereference class-wide pointers without a check.
GameCode& AccountGame::game() {
  return *GameCode::game;
}

UI& AccountGame::ui() {
  return *Multiplayer::ui;
}

}  // namespace pobo::test
