// FBHolder: start-up, connectivity, the one-time network set-up, social login and the cloud
// sign-in, and the main-thread end of a sign-in.
#include "account/FBHolder.h"

#include "competitions/ListViewScript.h"

#include <mutex>

#include "account/Country.h"
#include "account/FBHolderHandOff.h"
#include "account/Multiplayer.h"
#include "account/Notification.h"
#include "competitions/HttpUtil.h"
#include "competitions/ListViewScript.h"
#include "game/GameCode.h"
#include "game/SpinScript.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/services/LocalNotifications.h"
#include "platform/services/Toasts.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

std::mutex g_servicesMutex;
// Guarded by g_servicesMutex. Callers get their own shared pointer, so a set of services being
// replaced stays alive until its last user lets go.
std::shared_ptr<CloudServices> g_services;

// Cuts blanks at both ends and keeps those inside; text of blanks only becomes empty, which
// callers use as the test for "no name" or "no id".
std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Null both when no services are set and when they have no social login, so callers need one test.
std::shared_ptr<SocialLogin> socialLogin() {
  auto services = AccountServices::get();
  return services ? services->social : nullptr;
}

// The identity service refused the social credential itself (not a network failure).
bool refusesTheLogin(const std::string& code) {
  // Only these codes make SignInFirebase log out. After any other failure the social login stays
  // and can be tried again by the profile button or at the next start.
  for (const char* refused : {"INVALID_IDP_RESPONSE", "USER_DISABLED", "OPERATION_NOT_ALLOWED"})
    if (code == refused) return true;
  return false;
}

// What a new player's load starts from: only what belongs to the phone stays.
ProfileState freshProfile(const ProfileState& old) {
  // Cash, gems, referral id and the rest fall back to ProfileState's defaults, so the last
  // player's values cannot reach another player's record.
  ProfileState p;
  p.highScore = old.highScore;
  p.localGames = old.localGames;
  return p;
}

// Status of the cloud platform's dependencies, as its check reports it.
std::string dependencyStatus(const std::shared_ptr<CloudServices>& s) {
  // The first thing missing decides the text; setupFireBase compares it with exactly "Available".
  if (!s) return "UnavailableMissing";
  if (!s->mainDatabase || !s->leaderboardDatabase) return "UnavailableMissing: database";
  if (!s->auth) return "UnavailableMissing: authentication";
  return "Available";
}

}  // namespace

void AccountServices::set(std::shared_ptr<CloudServices> services) {
  std::lock_guard lock(g_servicesMutex);
  g_services = std::move(services);
}

std::shared_ptr<CloudServices> AccountServices::get() {
  std::lock_guard lock(g_servicesMutex);
  return g_services;
}

// Posts to the engine's main thread until the component that opened it goes away; after that
// posts are dropped (a provider may outlive the scene it served).
class FBHolder::MainMailbox {
 public:
  // A null engine means closed, which is how close() works.
  void open(Engine* engine) {
    std::lock_guard lock(mutex_);
    engine_ = engine;
  }
  void close() { open(nullptr); }
  // The lock is held while the function is handed to the engine, so once close() has returned no
  // later post can reach it. Functions posted after that are dropped without a word.
  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (engine_) engine_->post(std::move(fn));
  }

 private:
  std::mutex mutex_;
  Engine* engine_ = nullptr;
};

// The int behind life is never read; only its lifetime counts. Callbacks hold a weak pointer to it
// and do nothing once the component is gone.
FBHolder::HandOffLink::HandOffLink()
    : ptr(std::make_shared<HandOff>()),
      life(std::make_shared<int>(0)),
      mailbox(std::make_shared<MainMailbox>()) {}

// The executor holds the mailbox and not this, so a provider may keep and call it after the
// component has been destroyed.
Executor FBHolder::mainThread() const {
  std::shared_ptr<MainMailbox> mailbox = link_.mailbox;
  return [mailbox](std::function<void()> fn) { mailbox->post(std::move(fn)); };
}

// Covers a component that is destroyed without onDestroy() having run.
FBHolder::HandOffLink::~HandOffLink() {
  mailbox->close();
}

void FBHolder::configure(const ComponentConfig& cfg) {
  // The value from before the call is the default when the scene file does not set one.
  startAmount = cfg.integer("startAmount", startAmount);
  if (GameObject* o = cfg.optionalRef("profile_name")) profile_name = o->getComponent<Text>();
  if (GameObject* o = cfg.optionalRef("avatar")) avatar = o->getComponent<RawImage>();
}

void FBHolder::awake() {
  // Static methods such as CheckForInternetConnection() reach the component through current_, so
  // it is set before start() calls them.
  current_ = this;
  if (Engine* engine = scene().engine()) link_.mailbox->open(engine);
  // The main menu's label and avatar, by name, unless the scene file named others ("avatar"
  // is the profile screen's picture, so the menu's one is "menuAvatar").
  if (!profile_name)
    if (GameObject* o = scene().find("profile_name")) profile_name = o->getComponent<Text>();
  if (!avatar)
    if (GameObject* o = scene().find("menuAvatar")) avatar = o->getComponent<RawImage>();
}

void FBHolder::start() {
  Log::info("Init Facebook");
  CheckForInternetConnection();
  GameCode::fb = this;
  subscribeMessaging();
  if (profile_name) profile_name->text = Strings::signInText;
  getCurrentDay();
}

// The order matters. Hand-offs come first so that finalizeLogIn() works with the new player's
// fields, and the pump comes after it so that the "open" claim it asks for can go out in the same
// frame.
void FBHolder::update() {
  takeHandOffs();
  finalizeLogIn();
  EconomyClient::pump(*this);
  // The desktop has no system scheduler: reminders that came due show now (also those that
  // came due while the game was closed, at the first frame).
  LocalNotifications::deliverDue();
}

void FBHolder::onDestroy() {
  link_.mailbox->close();
  // Cleared only if it still points here: another FBHolder may have taken over since, and its
  // registration must stay.
  if (current_ == this) current_ = nullptr;
  if (GameCode::fb == this) GameCode::fb = nullptr;
}

FBHolder::~FBHolder() {
  if (current_ == this) current_ = nullptr;
  if (GameCode::fb == this) GameCode::fb = nullptr;
}

void FBHolder::toast(const std::string& text) {
  // Without a UI the message goes to the log and the system toast instead, so it is not lost.
  if (UI* ui = Multiplayer::ui) {
    ui->showMessage(text);
    return;
  }
  Log::info(text);
  Toasts::show(text);
}

// Also serves as the retry: openProfile() and FBLogout() call it, and a successful check starts
// setupNetwork() if that has not run yet.
bool FBHolder::CheckForInternetConnection() {
  Log::info("Checking Internet Connection...");
  auto services = AccountServices::get();
  bool online = services && services->probe && services->probe->isOnline();
  if (online) {
    Log::info("Connected");
    if (FBHolder* fb = current_) fb->startRoutine(fb->setupNetwork());
    return true;
  }
  // Nothing more will load while offline, so the loading state ends here.
  UI::doneLoading = true;
  toast("No Internet Connection");
  return false;
}

Routine FBHolder::setupNetwork() {
  // Set before the first wait, so a second connection check during the country lookup does not run
  // the set-up twice.
  if (connected) co_return;
  connected = true;
  auto services = AccountServices::get();
  HttpResponse answer;
  if (services && services->http && !services->geolocationUrl.empty()) {
    HttpRequest req;
    req.url = services->geolocationUrl;
    req.timeoutMs = services->httpTimeoutMs;
    Pending<HttpResponse> pending;
    services->http->send(
        std::move(req), [pending](HttpResponse r) { pending.resolve(std::move(r)); }, onWorkers());
    answer = co_await pending;
  } else {
    // A missing address takes the same path as a failed request. Neither stops the steps below;
    // only the country stays unknown.
    answer.error = "no geolocation address is set";
  }
  Log::info("Locating Country...");
  if (!answer.error.empty()) {
    Log::info("error : " + answer.error);
  } else if (auto country = Country::fromJson(answer.body)) {
    Log::info("Continent: " + country->continent);
    Log::info("City: " + country->city);
    Log::info("Country: " + country->country);
    // Kept until a sign-in finishes, when finalizeLogIn() writes it to the player's record.
    myCountry = country->country;
    if (country->continent != "Europe") Log::info("Country Does'nt need consent");
    if (Country::isBonusCountry(country->country)) {
      Log::info("Country badass");
      // Any value above 0 makes takeHandOffs() add 100 to the invite reward once the settings are
      // complete.
      invReward = 2;
    }
  }
  // The database references must exist before the social login starts: a player who is already
  // logged in goes straight on to newSession(), which copies reference.
  setupFireBase();
  setupAds();
  startSocialLogin();
}

void FBHolder::startSocialLogin() {
  auto social = socialLogin();
  if (!social) {
    Log::error("No social login service");
    // Having no service counts as an answer too, as SetInit() will not run in that case.
    socialAnswered_ = true;
    return;
  }
  // The provider may answer after this component is gone. The weak pointer is checked before this
  // is used.
  std::weak_ptr<int> alive = link_.life;
  social->init(
      mainThread(),
      [this, alive] {
        if (alive.lock()) SetInit();
      },
      // The login screen neither pauses nor resumes the game.
      [](bool) {});
}

void FBHolder::setupFireBase() {
  auto services = AccountServices::get();
  // Each database is handled on its own, so one that is missing leaves only its own reference
  // empty.
  reference =
      services && services->mainDatabase ? services->mainDatabase->root() : DatabaseReference();
  referenceList = services && services->leaderboardDatabase ? services->leaderboardDatabase->root()
                                                            : DatabaseReference();
  // The status is only logged; it does not stop the ads or the social login that follow.
  std::string status = dependencyStatus(services);
  if (status == "Available") {
    Log::info("Firebase Cloud Messaging Dependency valid");
  } else {
    Log::error("Could not resolve all Firebase dependencies: " + status);
    Log::info("Firebase Cloud Messaging Dependency invalid");
  }
}

void FBHolder::SetInit() {
  Log::info("FB init done");
  socialAnswered_ = true;
  auto social = socialLogin();
  if (!social) return;
  if (social->isInitialized()) social->activateApp();
  // Without a stored login nothing more happens until the player presses the button that leads to
  // FBLogin().
  if (!social->isLoggedIn()) {
    Log::info("No Facebook Login on this device");
    return;
  }
  social->refreshCurrentAccessToken();
  Log::info("Already Logged In");
  // The empty result is enough, because AuthCallback() looks at the login service and not at its
  // argument.
  AuthCallback(SocialLoginResult{});
}

void FBHolder::FBLogin() {
  auto social = socialLogin();
  if (!social) {
    Log::error("No social login service");
    return;
  }
  // A social login alone does not make a player; userName is filled only after the cloud sign-in
  // and its load. The signingIn test keeps a second press from starting another sign-in beside the
  // first.
  if (social->isLoggedIn()) {
    // Logged in socially but not in the cloud (its load failed): the cloud sign-in again.
    if (trimmed(userName).empty() && !signingIn) AuthCallback(SocialLoginResult{});
    return;
  }
  std::weak_ptr<int> alive = link_.life;
  social->logInWithReadPermissions({"public_profile", "email"},
                                   [this, alive](const SocialLoginResult& result) {
                                     if (alive.lock()) AuthCallback(result);
                                   });
}

void FBHolder::AuthCallback(const SocialLoginResult&) {
  auto social = socialLogin();
  // A cancelled or failed login ends here, before the loader is shown or any flag changes.
  if (!social || !social->isLoggedIn()) return;
  UI::doneLoading = false;
  // Stays set until endSignIn() reports a failure or finalizeLogIn() has done the day's steps.
  signingIn = true;
  showLoader();
  Log::info("User Logged in");
  SignInFirebase(social->accessToken());
}

void FBHolder::SignInFirebase(const std::string& aToken) {
  // The session copies the class fields here on the main thread, so the worker callback below
  // needs neither this nor the shared fields.
  std::shared_ptr<Session> s = newSession();
  if (!s->services || !s->services->auth) {
    Log::info("Sign in error: no authentication service");
    endSignIn(*s);
    return;
  }
  // The callback owns the session through s, which keeps it valid even if the component goes away
  // before the answer.
  s->services->auth->signInWithFacebook(aToken, [s](const AuthResult& r) {
    // Worker thread: the class-wide fields are the main thread's; everything goes through s.
    if (r.error == "Cancelled") {
      Log::info("Sign in Cancelled");
      endSignIn(*s);
      return;
    }
    if (r.failed()) {
      Log::info("Sign in error: " + r.error);
      if (refusesTheLogin(r.errorCode)) {
        // A stored login the service refuses would be offered again at every start: forget
        // it, so that the profile button asks for a sign-in again.
        s->main([] {
          // Posted to the main thread, and the service is looked up there again, so it may be gone
          // by then without harm.
          if (auto social = socialLogin()) social->logOut();
        });
        Multiplayer::messageToast.set("Your sign-in was refused. Please sign in again.");
      }
      endSignIn(*s);
      return;
    }
    // The display name is stored in lower case, and that form is what the record and the profile
    // label get.
    SignedInUser user{lowerCased(r.user.displayName), r.user.email, r.user.userId, r.user.photoUrl};
    Log::info("User signed in Name: " + user.userName + "\n Email: " + user.email +
              "\n ID: " + user.userID + "\nPhoto URL: " + user.photoUrl);
    // Another player than the one before: the record alone says what this one has.
    if (user.userID != s->user.userID) s->state = freshProfile(s->state);
    // The player is adopted on the main thread only with their loaded record (recordStep).
    s->user = user;
    // takeHandOffs() copies the name and email of the profile over those of the user, so both must
    // carry the same values.
    s->state.userName = user.userName;
    s->state.email = user.email;
    // A blank name counts as signed out elsewhere, so such an account is not let in. With a name,
    // uploadProfileFor() takes the session over and the sign-in is not ended here.
    if (!trimmed(user.userName).empty()) {
      uploadProfileFor(s);
      return;
    }
    Multiplayer::messageToast.set("signInFailed");
    endSignIn(*s);
  });
}

// Runs from takeHandOffs() before the new player's profile is applied. Called later, it would wipe
// the new player's own pend.
void FBHolder::forgetLastPlayer() {
  Log::info("Another player signed in: the last player's pending awards are dropped");
  pend = 0;
  profilePic.reset();
  if (GameCode* game = GameCode::game) {
    game->awardOpen = false;
    GameCode::awardClaim = {};
    GameCode::cashDetails.clear();
    if (game->RewardPanel) game->RewardPanel->setActive(false);
  }
  // Outside the block above, because the panel can exist while there is no GameCode.
  if (GameObject* award = screenObject(&UI::awardPanel, "awardPanel")) award->setActive(false);
}

// Can run on a worker thread, so it touches the session's own cell and not the class field. After
// a logout that cell is no longer the one in use, and an old sign-in cannot end a newer one.
void FBHolder::endSignIn(const Session& s) {
  UI::doneLoading = true;
  s.signingIn->store(false, std::memory_order_release);
}

// Takes a copy of the player's whole state for the worker to change. The results come back only
// through handOff and the flag cells, which the main thread reads in update().
std::shared_ptr<FBHolder::Session> FBHolder::newSession() const {
  auto s = std::make_shared<Session>();
  s->handOff = link_.ptr;
  s->ready = ready.cell();
  s->isLoggedIn = isLoggedIn.cell();
  s->connected = connected.cell();
  s->signingIn = signingIn.cell();
  s->main = mainThread();
  s->services = AccountServices::get();
  s->reference = reference;
  s->curDay = curDay;
  s->user = {userName, email, userID, photoUrl};
  ProfileState& st = s->state;
  st.me = me;
  st.myCash = myCash;
  st.gems = GameCode::gems;
  st.todaysGems = todaysGems;
  st.todaysCash = todaysCash;
  st.sysDay = sysDay;
  st.unpaidDay = unpaidDay;
  st.rewardDay = rewardDay;
  st.refID = refID;
  st.userName = userName;
  st.email = email;
  st.isLegit = isLegit;
  st.pend = pend;
  st.cashout = cashout;
  st.watched = watched;
  st.bonused = bonused;
  st.myHighScore = myHighScore;
  st.highScore = GameCode::highScore;
  st.gamesPlayed = gamesPlayed;
  // Two different counters: gamesPlayed belongs to the record, while GameCode::gamesPlayed holds
  // games finished on this phone and not yet counted into it.
  st.localGames = GameCode::gamesPlayed;
  return s;
}

void FBHolder::takeHandOffs() {
  std::optional<SignedInUser> user;
  std::optional<SettingsStage> settings;
  std::optional<ProfileState> profile;
  {
    HandOff& h = *link_.ptr;
    std::lock_guard lock(h.mutex);
    // Swapping with empty optionals means each hand-off is applied once, and the lock is held only
    // for the swap, not while the fields are set.
    user.swap(h.user);
    settings.swap(h.settings);
    profile.swap(h.profile);
  }
  if (user) {
    // A first sign-in has no earlier userID and drops nothing, and neither does the same player
    // signing in again. The test must come before userID is replaced.
    if (!userID.empty() && user->userID != userID) forgetLastPlayer();
    userName = user->userName;
    email = user->email;
    userID = user->userID;
    photoUrl = user->photoUrl;
  }
  if (settings) {
    const SettingsStage& st = *settings;
    // Only settings that were actually read replace the current values; the others keep what they
    // had.
    if (st.version) version = *st.version;
    if (st.paydate) paydate = *st.paydate;
    if (st.inviteReward) Multiplayer::inviteReward = *st.inviteReward;
    for (auto [from, to] :
         {std::pair{&st.gold, &Multiplayer::gold}, std::pair{&st.silver, &Multiplayer::silver},
          std::pair{&st.bronze, &Multiplayer::bronze}, std::pair{&st.extra1, &Multiplayer::extra1},
          std::pair{&st.extra2, &Multiplayer::extra2}})
      if (*from) *to = **from;
    using Row = ListViewScript;
    for (auto [from, to] :
         {std::pair{&st.winGold, &Row::gold}, std::pair{&st.winSilver, &Row::silver},
          std::pair{&st.winBronze, &Row::bronze}, std::pair{&st.winExtra1, &Row::extra1},
          std::pair{&st.winExtra2, &Row::extra2}, std::pair{&st.minimum, &Row::minimum}})
      if (*from) *to = **from;
    // The leaderboard switches and the bonus wait for the complete settings. With inviteReward 500
    // and a bonus country the reward becomes 600.
    if (st.complete) {
      if (st.gemLeaderboard == "true") isGem = true;
      if (st.cashLeaderboard == "true") isCash = true;
      if (invReward > 0) Multiplayer::inviteReward += 100;
    }
  }
  if (profile) {
    const ProfileState& p = *profile;
    me = p.me;
    myCash = p.myCash;
    GameCode::gems = p.gems;
    todaysGems = p.todaysGems;
    todaysCash = p.todaysCash;
    sysDay = p.sysDay;
    unpaidDay = p.unpaidDay;
    newDay = p.newDay;
    rewardDay = p.rewardDay;
    refID = p.refID;
    userName = p.userName;
    email = p.email;
    isLegit = p.isLegit;
    pend = p.pend;
    cashout = p.cashout;
    watched = p.watched;
    bonused = p.bonused;
    myHighScore = p.myHighScore;
    // The phone's high score only rises: 120 here and 90 in the record leaves 120.
    if (GameCode::highScore < p.highScore) GameCode::highScore = p.highScore;
    gamesPlayed = p.gamesPlayed;
    // Games finished while the record was loading stay to be counted next time.
    GameCode::gamesPlayed = std::max(0, GameCode::gamesPlayed - p.localGamesCounted);
    // Stored right away, since otherwise the games just counted would be counted again after a
    // restart. With 5 on the phone and 3 counted, 2 are stored.
    if (p.localGamesCounted > 0) Prefs::setInt("gamesPlayed", GameCode::gamesPlayed);
  }
}

// Finishes a sign-in in steps that may fall in different frames: isLoggedIn brings up the player
// and asks for the book, bookAnswered_ runs the day's reward and prize, and ready settles the
// referral id. Each flag is lowered when used, so a step runs once per signal.
void FBHolder::finalizeLogIn() {
  if (isLoggedIn) {
    // update() has just taken the hand-offs, but a worker can publish and raise the flag between
    // the two calls. Without this second look the record below would be written under the old
    // userID.
    takeHandOffs();  // the profile published before the flag
    Log::info("Finalizing Log In...");
    isLoggedIn = false;
    showCashPanels(true);
    DatabaseReference user = userRef();
    user.child("email").setText(email);
    user.child("photoUrl").setText(photoUrl);
    // An unknown country is not written, so it cannot replace one already in the record.
    if (!myCountry.empty()) user.child("country").setText(myCountry);
    if (profile_name) profile_name->text = userName;
    Log::info("Profile set to " + userName);
    startRoutine(SetImage(photoUrl + "?type=normal", avatar, false));
    // The day, its reward and spins, the prize: as the backend's book has them, after the
    // claims still waiting on this phone.
    // The sign-in ends with that answer (or with the first attempt that got none).
    bookAnswered_ = false;
    EconomyClient::ask("open", {},
                       [life = std::weak_ptr<int>(link_.life), this](const EconomyAnswer& a) {
                         // One claim can call back twice, first unanswered and then with its
                         // answer. The second call does nothing while the first is still waiting
                         // to be used below.
                         if (life.expired() || bookAnswered_) return;
                         if (!a.ok())
                           Log::error("Economy: the book could not be read: " + a.message);
                         bookAnswered_ = true;
                       });
    if (HttpUtil::baseUrl.empty()) bookAnswered_ = true;  // no backend: the record's values
    UI::doneLoading = true;
  }
  // The day's reward and the prize come up outside a game, never over one.
  if (bookAnswered_ && !GameCode::running) {
    bookAnswered_ = false;
    // When the backend answered, EconomyClient::settle() has applied the book before the callback
    // ran, so the day and balances used here are already the book's.
    dailyStep();
    checkPend();
    // If a game is running when the book arrives, the sign-in stays open until that game is over.
    signingIn = false;
  }
  if (ready) {
    // ready can be raised after update() took the hand-offs, and the test below needs the me that
    // belongs to it.
    takeHandOffs();
    ready = false;
    if (trimmed(me.refID).empty())
      generateRefID();
    else
      Log::info("No need to generate Ref ID: " + me.refID);
  }
}

void FBHolder::FBLogout() {
  // Logging out needs a connection; offline the player gets the message and stays signed in.
  if (!CheckForInternetConnection()) return;
  auto social = socialLogin();
  if (!social || !social->isLoggedIn()) return;
  Log::info("Logging Out");
  isLoggedIn = false;
  // A sign-in still on its way would undo the logout: its hand-off and flags are left behind.
  link_.ptr = std::make_shared<HandOff>();
  // The old session keeps writing to the cells it was given, which nobody reads any more, while
  // the next sign-in starts with new ones.
  isLoggedIn.renew();
  ready.renew();
  signingIn.renew();
  social->logOut();
  if (profile_name) profile_name->text = Strings::signInText;
  if (avatar) avatar->setEncoded({});
  // The empty name is what marks the player as signed out. userID stays, so takeHandOffs() can
  // tell whether the next player is the same one.
  userName.clear();
  showCashPanels(false);
}

void FBHolder::openProfile() {
  // The set-up has not run yet, so this press only tries the connection again; the profile opens
  // at a later press.
  if (!connected) {
    CheckForInternetConnection();
    return;
  }
  auto social = socialLogin();
  if (!social || !social->isLoggedIn() || trimmed(userName).empty()) {
    FBLogin();
    return;
  }
  openProfileScreen();
}

Routine FBHolder::SetImage(std::string URLstring, RawImage* image, bool) {
  // The object may be destroyed during the download, so it is held by reference and looked up
  // again afterwards instead of keeping the raw pointer.
  ObjRef holder = image ? ObjRef(&image->gameObject()) : ObjRef();
  auto services = AccountServices::get();
  if (!services || !services->http) {
    Log::info("No picture download service");
    co_return;
  }
  HttpRequest req;
  req.url = URLstring;
  req.timeoutMs = services->httpTimeoutMs;
  req.followRedirects = true;  // picture addresses redirect to their content servers
  Pending<HttpResponse> pending;
  services->http->send(
      std::move(req), [pending](HttpResponse r) { pending.resolve(std::move(r)); }, onWorkers());
  HttpResponse r = co_await pending;
  if (!r.error.empty()) {
    Log::info(r.error);
    co_return;
  }
  // A server's error page arrives without a transport error, and its body must not be taken for a
  // picture.
  if (r.status < 200 || r.status > 299) {
    Log::info("HTTP " + std::to_string(r.status));
    co_return;
  }
  auto bytes = std::make_shared<const std::vector<uint8_t>>(r.body.begin(), r.body.end());
  // Kept even when there is no image to show it on.
  profilePic = bytes;
  if (holder)
    if (auto* shown = holder->getComponent<RawImage>()) shown->setEncoded(*bytes);
}

DatabaseReference FBHolder::userRef() const {
  // Gives users/<userID>, so userID must already be that of the new player; finalizeLogIn() takes
  // the hand-offs first for this reason.
  return reference.child("users").child(userID);
}

// Prefers the object the UI holds in the given field and falls back to a search by name when there
// is no UI or the field is not set. The result can be null.
GameObject* FBHolder::screenObject(GameObject* UI::*field, const char* name) const {
  if (UI* ui = Multiplayer::ui)
    if (GameObject* o = ui->*field) return o;
  return scene().find(name);
}

void FBHolder::showCashPanels(bool on) {
  for (auto [field, name] :
       {std::pair{&UI::cashPanel, "cashPanel"}, std::pair{&UI::cashPanel2, "cashPanel2"}})
    if (GameObject* panel = screenObject(field, name)) panel->setActive(on);
}

void FBHolder::showLoader() {
  if (GameObject* loader = screenObject(&UI::loaderPanel, "loaderPanel")) loader->setActive(true);
}

// ---- operations of other features, not built yet ----
void FBHolder::subscribeMessaging() {
  // No component is passed along, so the subscription does not depend on this object staying
  // alive.
  CloudMessaging::subscribe(&FBHolder::OnTokenReceived, &FBHolder::OnMessageReceived);
}
void FBHolder::OnTokenReceived(const std::string&) {
  // Only the arrival is logged, not the token itself.
  Log::info("Received Cloud Registration Token: ");
}
void FBHolder::OnMessageReceived(const CloudMessage& e) {
  Log::info("Received a new Cloud message from: " + e.from);
}
void FBHolder::setupAds() {
  // Like the other forwarding methods below, it does nothing when its target does not exist.
  if (GameCode* game = GameCode::game) game->setupAds();
}
void FBHolder::grantSpin(int32_t maxSpins) {
  // The count is not held to maxSpins here; the two are set independently.
  SpinScript::spins += 1;
  SpinScript::maxSpins = maxSpins;
}
void FBHolder::setMaxSpins(int32_t maxSpins) {
  SpinScript::maxSpins = maxSpins;
}
void FBHolder::displayLeaderBoard(int32_t board) {
  if (UI* ui = Multiplayer::ui) ui->displayLeaderBoard(board);
}
void FBHolder::giveDailyReward() {
  if (GameCode* game = GameCode::game) game->giveDailyReward();
}
void FBHolder::scheduleNotification() {
  // isGem turns true only when complete settings with the gem leaderboard switched on have been
  // taken.
  Notification::scheduleNotification(isGem);
}
void FBHolder::giveCash(int32_t amount, const std::string& detail) {
  if (GameCode* game = GameCode::game) game->giveCash(amount, detail);
}
void FBHolder::openInvitePanel() {
  if (UI* ui = Multiplayer::ui) ui->openInvitePanel();
}
void FBHolder::openProfileScreen() {
  if (UI* ui = Multiplayer::ui) ui->openProfile();
}

// These fields are static and outlive the component, so a fresh start has to clear them by hand. A
// new static field needs its line here too.
void FBHolder::resetClassState() {
  userName.clear();
  email.clear();
  userID.clear();
  photoUrl.clear();
  myCountry.clear();
  invReward = 0;
  profilePic.reset();
  reference = DatabaseReference();
  referenceList = DatabaseReference();
  me = User("", "", "", "", 0);
  myHighScore = 0;
  gamesPlayed = 0;
  curDay = 0;
  yesterday = 0;
  sysDay = 0;
  unpaidDay = 0;
  newDay = false;
  rewardDay = 0;
  todaysGems = 0;
  todaysCash = 0;
  watched = 0;
  refID.clear();
  version = 0;
  paydate = 0;
  myCash = 0;
  pend = 0;
  cashout = 0;
  isGem = false;
  isCash = false;
  bonused = false;
  // Cleared here because takeHandOffs() fills these prize fields from the settings.
  ListViewScript::gold = ListViewScript::silver = ListViewScript::bronze = 0;
  ListViewScript::extra1 = ListViewScript::extra2 = ListViewScript::minimum = 0;
  // Also makes the economy client ignore the answer to a request still on its way, which would
  // otherwise fill the balances just cleared.
  EconomyClient::resetClassState();
  gamesWon = 0;
  gamesDrawn = 0;
}

}  // namespace pobo
