#pragma once
// The account component: connectivity, the one-time network set-up, social login and the
// cloud sign-in, the profile load and its writes, the daily step. One instance in the scene,
// published in GameCode::fb when the scene starts.
//
// Threads: every method and every class-wide field belongs to the main thread. The cloud
// sign-in and the database reads complete on worker threads; those completions never touch
// the fields below. They fill a hand-off (under its own lock) and then raise `ready` and
// `isLoggedIn` (release); the main thread takes the hand-off over in update(), before
// finalizeLogIn acts on the flags (acquire).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AccountServices.h"
#include "account/CloudDates.h"
#include "account/EconomyClient.h"
#include "account/User.h"
#include "platform/http/Http.h"
#include "platform/scene/Component.h"
#include "platform/services/CloudDatabase.h"
#include "platform/services/CloudMessaging.h"

namespace pobo {

class RawImage;
class Text;
class UI;
struct ProfileState;

// A flag that a worker raises and the main thread polls. Its cell is shared with the
// completions, which may outlive the component; a copied component gets a cell of its own.
class HandOffFlag {
 public:
  explicit HandOffFlag(bool value = false) : cell_(std::make_shared<std::atomic<bool>>(value)) {}
  HandOffFlag(const HandOffFlag& other) : HandOffFlag(other.load()) {}
  HandOffFlag& operator=(const HandOffFlag&) = delete;
  HandOffFlag& operator=(bool value) {
    store(value);
    return *this;
  }
  operator bool() const { return load(); }  // NOLINT: reads like the bool it stands for
  bool load() const { return cell_->load(std::memory_order_acquire); }
  // A new cell: workers still holding the old one can no longer reach this flag.
  void renew() { cell_ = std::make_shared<std::atomic<bool>>(false); }
  void store(bool value) { cell_->store(value, std::memory_order_release); }
  std::shared_ptr<std::atomic<bool>> cell() const { return cell_; }

 private:
  std::shared_ptr<std::atomic<bool>> cell_;
};

class FBHolder : public Behaviour<FBHolder> {
 public:
  // ---- sign-in (class-wide) ----
  static inline std::string userName;  // lower-cased display name; "" while signed out
  static inline std::string email;
  static inline std::string userID;  // key of users/<userID>
  static inline std::string photoUrl;
  static inline std::string myCountry;
  static inline int32_t invReward = 0;                                   // 2 in a bonus country
  static inline std::shared_ptr<const std::vector<uint8_t>> profilePic;  // last avatar
  static inline DatabaseReference reference;                             // main root
  static inline DatabaseReference referenceList;                         // leaderboard root

  // ---- profile (class-wide) ----
  static inline User me{"", "", "", "", 0};
  static inline int32_t myHighScore = 0;
  static inline int32_t gamesPlayed = 0;  // the profile's total of games
  static inline int32_t curDay = 0;       // UTC day of month at scene start
  static inline int32_t yesterday = 0;
  static inline int32_t sysDay = 0;  // the record's "today": the day whose bookkeeping is done
  // The record's "unpaidDay": the day whose reward is offered and not yet claimed (0: none).
  static inline int32_t unpaidDay = 0;
  static inline bool newDay = false;  // the last load started the day: bookkeeping is due
  static inline int32_t rewardDay = 0;
  static inline int32_t todaysGems = 0;
  static inline int32_t todaysCash = 0;
  static inline int32_t watched = 0;
  static inline std::string refID;
  static inline int32_t version = 0;  // the cloud's minimum app version
  static inline int32_t paydate = 0;
  static inline float myCash = 0;
  static inline float pend = 0;
  static inline float cashout = 0;
  static inline bool isGem = false;
  static inline bool isCash = false;
  static inline bool bonused = false;
  // Match results shown on the profile screen; nothing changes them yet.
  static inline int32_t gamesWon = 0;
  static inline int32_t gamesDrawn = 0;

  // ---- per object ----
  int32_t startAmount = 50;      // gems given with a new referral code
  bool isLegit = false;          // the record is marked "leg"
  HandOffFlag isLoggedIn;        // the profile is loaded (set by a worker)
  HandOffFlag ready;             // the referral code has been looked at (set by a worker)
  HandOffFlag connected;         // the network set-up has started
  HandOffFlag signingIn;         // a cloud sign-in or its profile load is under way
  Text* profile_name = nullptr;  // the main menu's sign-in label ("profile_name")
  RawImage* avatar = nullptr;    // the main menu's avatar ("menuAvatar")

  FBHolder() = default;
  FBHolder(const FBHolder&) = default;
  ~FBHolder() override;

  void configure(const ComponentConfig& cfg) override;
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;

  // ---- start-up, connectivity, sign-in ----
  // Blocking probe of the connectivity-check address (bounded by its time-out). Online: starts
  // the one-time network set-up and returns true. Offline: ends the loading overlay, shows
  // "No Internet Connection" and returns false.
  static bool CheckForInternetConnection();
  Routine setupNetwork();
  void setupFireBase();
  void SetInit();
  void FBLogin();
  void AuthCallback(const SocialLoginResult& result);
  void SignInFirebase(const std::string& aToken);
  void finalizeLogIn();
  void FBLogout();
  void openProfile();
  Routine SetImage(std::string URLstring, RawImage* image, bool profile);

  // ---- profile load and sync ----
  void getCurrentDay();
  void uploadProfile();
  void generateRefID();
  void updateDatabase();
  void updateChars();
  void resetSpins();
  void checkPend();

  // ---- wallet ----
  // A withdrawal of `amount` cash tokens to UserProfile.accountDet, asked of the backend's
  // book (the debit, the ledger line and the operator's request together; an emptied wallet
  // holds 5). `done` runs with its answer. The caller has checked the balance.
  void recordWithdrawal(int32_t amount, std::function<void(const EconomyAnswer&)> done = {});

  // The referral code made from a name and a user id: the name (its first five characters,
  // trimmed, when it is longer than five after trimming) and the five characters of the id
  // from its third, lower-cased and trimmed.
  static std::string makeRefID(const std::string& name, const std::string& userId);
  // The day of month before `day` of that month and year.
  static int32_t dayBefore(int year, int month, int day);

  // Nothing of the start-up is under way: offline, or the social login has answered and no
  // sign-in is loading. Runs without a player at the controls wait for this before playing.
  bool startupSettled() const { return !connected || (socialAnswered_ && !signingIn); }

  // The scene's account component while one is awake (null otherwise).
  static FBHolder* current() { return current_; }

  static void resetClassState();

  // Cloud messaging handlers (main thread): they only log, and never the token's value.
  static void OnTokenReceived(const std::string& token);
  static void OnMessageReceived(const CloudMessage& e);

  // Referral cash for the code's owner, through the award step.
  void payReferrals(int32_t amount, const std::string& detail) { giveCash(amount, detail); }

  // What a sign-in worker carries: values taken on the main thread when it started.
  struct Session;

 protected:
  // ---- operations of other features, not built yet ----
  // Subscribes OnTokenReceived and OnMessageReceived to the cloud messaging service.
  virtual void subscribeMessaging();
  // GameCode.setupAds: the ad service's set-up and consent flags.
  virtual void setupAds();
  // The new day's spin: SpinScript.spins += 1 (free spins accumulate), maxSpins = maxSpins.
  virtual void grantSpin(int32_t maxSpins);
  // SpinScript.maxSpins = maxSpins.
  virtual void setMaxSpins(int32_t maxSpins);
  // UI.displayLeaderBoard(board).
  virtual void displayLeaderBoard(int32_t board);
  // GameCode.giveDailyReward.
  virtual void giveDailyReward();
  // Notification.scheduleNotification (the reminders of a new day).
  virtual void scheduleNotification();
  // GameCode.giveCash(amount, detail), the award step.
  virtual void giveCash(int32_t amount, const std::string& detail);
  // UI.openInvitePanel, the referral dialog.
  virtual void openInvitePanel();
  // UI.openProfile, the profile screen.
  virtual void openProfileScreen();

 private:
  struct HandOff;
  class MainMailbox;
  // Every copy of the component gets a hand-off and a life token of its own. Callbacks that
  // may run after the component is gone hold the token weakly and check it first.
  class HandOffLink {
   public:
    HandOffLink();
    HandOffLink(const HandOffLink&) : HandOffLink() {}
    HandOffLink& operator=(const HandOffLink&) = delete;
    ~HandOffLink();
    std::shared_ptr<HandOff> ptr;
    std::shared_ptr<int> life;
    std::shared_ptr<MainMailbox> mailbox;  // the main thread, for the social login's callbacks
  };

  std::shared_ptr<Session> newSession() const;
  // Worker side.
  static void uploadProfileFor(std::shared_ptr<Session> s);
  static void settingsStep(const std::shared_ptr<Session>& s, const ReadResult& r);
  static void recordStep(const std::shared_ptr<Session>& s, const ReadResult& r);
  // A sign-in ended without a loaded profile: the loading overlay goes (any thread).
  static void endSignIn(const Session& s);
  // Another player signed in on this machine: nothing of the last one's stays pending.
  void forgetLastPlayer();
  // Main side.
  void takeHandOffs();
  void dailyStep();
  static void toast(const std::string& text);
  DatabaseReference userRef() const;
  // A screen object the screen controller holds, else the scene's object of that name.
  GameObject* screenObject(GameObject* UI::*field, const char* name) const;
  void showCashPanels(bool on);
  void showLoader();
  void startSocialLogin();
  // Runs work on the main thread; any thread may use it, and after the component has gone
  // the work is dropped.
  Executor mainThread() const;

  static inline FBHolder* current_ = nullptr;
  HandOffLink link_;
  bool socialAnswered_ = false;  // SetInit has run (or there is no social login)
  bool bookAnswered_ = false;    // the sign-in's book has answered: its daily step is due
};

}  // namespace pobo
