#pragma once
// A headless game scene with the account component, against the embedded local cloud reached
// through the in-process transport (wrapped by a fault-injecting one), in a temporary data
// folder, on a manual clock. The hooks of features not built yet are recorded.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/FBHolder.h"
#include "cloud/LocalCloud.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingServices.h"
#include "platform/http/FaultyTransport.h"
#include "platform/log/Log.h"
#include "platform/services/SocialLogin.h"
#include "platform/time/Clock.h"

namespace pobo::test {

// The calls into later features the account component made (main thread only).
struct HookCalls {
  std::vector<std::pair<int32_t, std::string>> cash;  // giveCash
  std::vector<int32_t> spinsGranted, maxSpins, boards;
  int dailyRewards = 0, invitePanels = 0, notifications = 0, profileScreens = 0, ads = 0,
      messaging = 0;
};

// The account component with those calls recorded.
class TestFBHolder : public FBHolder {
 public:
  static inline HookCalls calls;

 protected:
  void subscribeMessaging() override { ++calls.messaging; }
  void setupAds() override { ++calls.ads; }
  void grantSpin(int32_t max) override { calls.spinsGranted.push_back(max); }
  void setMaxSpins(int32_t max) override { calls.maxSpins.push_back(max); }
  void displayLeaderBoard(int32_t board) override { calls.boards.push_back(board); }
  void giveDailyReward() override { ++calls.dailyRewards; }
  void scheduleNotification() override { ++calls.notifications; }
  void giveCash(int32_t amount, const std::string& detail) override {
    calls.cash.emplace_back(amount, detail);
  }
  void openInvitePanel() override { ++calls.invitePanels; }
  void openProfileScreen() override { ++calls.profileScreens; }
};

// A sign-in dialog that answers at once with the entry it was given (none: cancel).
class AnsweringPrompt : public SignInPrompt {
 public:
  std::optional<SignInEntry> answer;
  int asked = 0;
  bool open = false;
  std::vector<std::string> problems;
  int streak = 0;

  void askIdentity(std::function<void(std::optional<SignInEntry>)> done) override {
    ++asked;
    open = true;
    if (++streak > 3) return;  // a refused answer would be asked for again forever
    // Told that the address has an account, the player signs in to it instead.
    if (answer && !problems.empty() && problems.back().find("sign in instead") != std::string::npos)
      answer->newAccount = false;
    done(answer);
  }
  void showDeviceCode(const std::string&, const std::string&, std::function<void()>) override {}
  void showProblem(const std::string& text) override { problems.push_back(text); }
  void closePrompt() override {
    open = false;
    streak = 0;
  }
};

class AccountFlow : public ::testing::Test {
 protected:
  static constexpr const char* kBase = "http://cloud.test";
  static constexpr const char* kOperator = "operator-secret-for-tests";

  void SetUp() override;
  void TearDown() override;

  // Fresh clients, as a new run of the game makes them (the cloud and its files stay).
  void makeServices();
  // A new scene with the account component; runs the first frame (its start-up).
  void startGame();
  // The game quits and starts again: scene and clients gone, class-wide state as at program
  // start, then `beforeStart` (the phone's values of the new run), then startGame().
  void restartGame(const std::function<void()>& beforeStart = {});
  // Steps frames until pred() holds (false after the time limit).
  bool stepUntil(const std::function<bool()>& pred, double seconds = 20);
  // Waits until every database operation issued so far has ended and its completion has run.
  void flush();
  // The cloud tree at a path, read and written as the operator.
  nlohmann::json tree(const std::string& path);
  void put(const std::string& path, const nlohmann::json& value);
  // Requests that reached the cloud, as "METHOD /path".
  std::vector<HttpRequest> requests();
  int count(const std::string& method, const std::string& path);
  // The record as the operator left it: the player's book starts again from it.
  void putRecord(const std::string& uid, const nlohmann::json& record);
  // Steps frames until no claim waits on this phone.
  bool claimsSettled();
  // Credits a player's book as a game's pickups would (the record follows).
  void earn(const std::string& uid, int cash, int gems = 0);
  // Sets the geolocation answer (null: the local cloud's own).
  void answerGeolocation(std::optional<HttpResponse> answer);

  // A new player signs in from the profile button; returns the user id once the referral
  // code is written.
  std::string signInFirstTime(const std::string& name = "Ada Obi",
                              const std::string& email = "ada@example.com");

  std::string dir_;
  std::shared_ptr<ManualClockSource> clock_;
  std::shared_ptr<cloud::LocalCloud> cloud_;
  std::shared_ptr<FaultyTransport> net_;
  std::shared_ptr<CloudServices> services_;
  AnsweringPrompt prompt_;
  std::unique_ptr<RecordingServicesGuard> recording_;
  std::unique_ptr<HeadlessWorld> world_;
  TestFBHolder* fb_ = nullptr;
  std::unique_ptr<LogCapture> log_;

 private:
  std::mutex mutex_;
  std::vector<HttpRequest> seen_;
  std::optional<HttpResponse> geolocation_;
};

}  // namespace pobo::test
