#pragma once
// The real scene on the headless backends with the embedded local cloud, set up the way the
// app sets it up from empty settings, in a temporary data folder on a manual clock; a player
// signs in through the game's own dialog. The transport can be spoiled (offline, failed
// writes) and runs of the game can follow one another on the same data folder.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/CloudSetup.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingServices.h"
#include "platform/http/FaultyTransport.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/time/Clock.h"

namespace pobo {
class GameCode;
class UI;
}  // namespace pobo

namespace pobo::test {

// The keys of a database path "a/b/c" (empty parts dropped).
std::vector<std::string> pathKeys(const std::string& path);

class AccountGame : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A run of the game: stores read from their files, the cloud set up, the real scene loaded
  // and its first frame run.
  void start();
  // The run ends: what it wrote reaches the cloud, scene and clients go, class-wide state
  // goes back to its program-start values. The preferences store and files stay.
  void stop();
  void restart() {
    stop();
    start();
  }
  // A new player signs in through the dialog; returns once the sign-in has finished.
  std::string signIn(const std::string& name = "Ada Obi",
                     const std::string& email = "ada@example.com");
  // Waits until the sign-in of a returning player (the stored login) has finished.
  bool signedInAgain();
  bool stepUntil(const std::function<bool()>& pred, double seconds = 20);
  // Waits until every database write issued so far has ended and its completion has run,
  // then runs a frame so that main-thread hand-offs are taken.
  void flush();

  // The cloud as the operator sees it.
  nlohmann::json record(const std::string& uid);
  void operatorSet(const std::string& path, const nlohmann::json& value);

  // Every request fails (as when the machine is offline) / only PATCH requests fail: refused
  // before they reach the cloud, or (ResetMidBody) written but their answer lost.
  void offline(bool on);
  void failUpdates(bool on, Fault how = Fault::Refused);
  // Claims to the backend's book fail the same ways.
  void failClaims(bool on, Fault how = Fault::Refused);
  // Steps frames until no claim waits on this phone.
  bool claimsSettled(double seconds = 20);
  // The player's book as the backend holds it, and the operator's prize for them.
  nlohmann::json book(const std::string& uid);
  void setPrize(const std::string& uid, int64_t hundredths);
  // Credits a player's book as a game's pickups would.
  void earn(const std::string& uid, int cash, int gems = 0);

  bool shown(const char* name);
  void press(const char* name);
  std::vector<std::string> toasts();
  GameCode& game();
  UI& ui();

  std::string dir_;   // removed at the end
  std::string data_;  // the data folder, dir_/pobo
  Settings settings_;
  std::shared_ptr<ManualClockSource> clock_;
  std::shared_ptr<MemoryPrefsStore> prefs_;
  std::unique_ptr<RecordingServicesGuard> recording_;
  std::shared_ptr<FaultyTransport> net_;
  std::unique_ptr<CloudSetup> setup_;
  std::unique_ptr<HeadlessWorld> world_;
  LogCapture log_;

 private:
  // Read by the transport's rule on the network's threads.
  std::shared_ptr<std::atomic<bool>> offline_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> failUpdates_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<Fault>> updateFault_ =
      std::make_shared<std::atomic<Fault>>(Fault::Refused);
  std::shared_ptr<std::atomic<bool>> failClaims_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<Fault>> claimFault_ =
      std::make_shared<std::atomic<Fault>>(Fault::Refused);
};

}  // namespace pobo::test
