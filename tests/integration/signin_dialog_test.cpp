// Signing in through the game's own dialog against the embedded local cloud, as the app sets
// it up from empty settings: the real dialog layout, the profile button, a wrong entry, a
// cancel, the first record, a restart that finds the player signed in, and logging out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "account/EconomyClient.h"
#include "account/FBHolder.h"
#include "account/LocalSignIn.h"
#include "account/Multiplayer.h"
#include "app/AccountRegistry.h"
#include "app/CloudSetup.h"
#include "cloud/LocalCloud.h"
#include "game/GameCode.h"
#include "headless/HeadlessWorld.h"
#include "headless/RecordingServices.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/SceneLoader.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "screens/SignInDialog.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// The main menu's label, avatar and cash panel, and the dialog's own file (which holds the
// account component).
const char* kScene = R"({
  "include": ["signin.json"],
  "objects": [
    {"name": "profile_name", "Text": {"text": ""}},
    {"name": "menuAvatar", "RawImage": {}},
    {"name": "cashPanel", "active": false}
  ]
})";

// The user ID, country and other state of these classes are static and outlive world_. Without
// this reset a second run in the same process would still see the player of the first, and the
// restart test would prove nothing.
void resetState() {
  FBHolder::resetClassState();
  GameCode::resetClassState();
  UI::resetClassState();
  Multiplayer::resetClassState();
}

// The fixture stands for one device. dir_ and the Prefs store last for the whole test, while the
// cloud, the scene and the statics belong to a single run between start() and stop(). What a
// second start() knows about the player therefore comes from the files in dir_ or from Prefs.
class DialogSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/pobo-signin-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setDataFolder(dir_);
    // Set here and not in start(), so preferences survive a restart within a test, but each test
    // begins with none.
    Prefs::setStore(std::make_shared<MemoryPrefsStore>());
    recording_ = std::make_unique<RecordingServicesGuard>(dir_);
    Strings::setLanguage("english");
    resetState();
    registerAccountComponents();
    settings_.country = "Ghana";  // no addresses: the embedded cloud in dataFolder()
  }
  void TearDown() override {
    // Comes first because the last writes still need the data folder, which is deleted below.
    // After a test that never got as far as creating setup_, it skips the flush.
    stop();
    recording_.reset();
    resetState();
    setDataFolder("");
    std::filesystem::remove_all(dir_);
  }

  // A run of the game: the stores read from their files, the cloud set up, the scene loaded.
  void start() {
    // A new store object on the same file: the token of an earlier run can reach this one only by
    // having been written to disk.
    Credentials::setStore(std::make_shared<FileCredentialStore>(dir_ + "/credentials.json"));
    setup_ = std::make_unique<CloudSetup>(settings_);
    setup_->install();
    world_ = std::make_unique<HeadlessWorld>();
    world_->engine().makeCurrent();
    // The scene text is inline, but its include is looked up in the asset folder given last, so
    // the test runs on the dialog's real layout.
    SceneLoader::loadText(world_->scene(), kScene, "signin_test.json", POBO_SOURCE_ASSETS "/scene");
    fb_ = world_->scene().findComponent<FBHolder>();
    dialog_ = world_->scene().findComponent<SignInDialog>();
    ASSERT_TRUE(fb_ && dialog_);
    world_->step();
  }
  void stop() {
    // The flush needs both setup_ and FBHolder::userID, so it precedes everything that clears
    // them. The world goes before the services its components use, and the workers are idle before
    // the statics are reset, so no late job can fill them again.
    if (setup_) flushWrites();
    world_.reset();
    setup_.reset();
    WorkerPool::shared().waitIdle();
    resetState();
  }
  // A write starts once everything issued before it has ended (what the game wrote last
  // must reach the cloud before this run's sign-in goes away).
  void flushWrites() {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The marker goes under the signed-in player's record, or under "nobody" after a logout, when
    // userID is empty.
    std::string uid = FBHolder::userID.empty() ? "nobody" : FBHolder::userID;
    setup_->services()->mainDatabase->root().child("users").child(uid).child("unused").setValue(
        nullptr, [&](const std::string&) {
          // m and cv are locals of the waiting function. Notifying with the lock held keeps the
          // waiter from returning and destroying cv while notify_all is still running. The
          // callback ignores its argument, so the wait ends however the write turned out.
          std::lock_guard lock(m);
          done = true;
          cv.notify_all();
        });
    std::unique_lock lock(m);
    // This thread blocks without stepping the world, so the callback must not depend on a frame
    // being run.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
  }
  // Steps before it tests, so the predicate sees the result of a fresh frame. The short sleep
  // leaves time for other threads, and the limit only matters on failure, since success returns at
  // once.
  bool stepUntil(const std::function<bool()>& pred, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      world_->step();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void press(const char* button) {
    GameObject* o = world_->scene().find(button);
    ASSERT_TRUE(o) << button;
    o->getComponent<Button>()->click();
  }
  // Cleared first, because the tests fill the same field several times and mean to replace the
  // earlier entry.
  void type(InputField* field, const std::string& text) {
    field->text.clear();
    field->type(text);
  }
  // An object under an inactive parent counts as hidden, and so does a name that is not in the
  // scene; a false result alone does not prove that the object exists.
  bool shown(const char* name) {
    GameObject* o = world_->scene().find(name);
    return o && o->activeInHierarchy();
  }
  // Reads the cloud's store directly, past the game's database client, so it shows what really
  // arrived and not what the game believes it wrote.
  nlohmann::json record(const std::string& uid) {
    return setup_->localCloud()->store().read([&](cloud::TreeStore::Reader& r) {
      return r.get({"users", uid});
    });
  }

  std::string dir_;
  Settings settings_;
  std::unique_ptr<RecordingServicesGuard> recording_;
  std::unique_ptr<CloudSetup> setup_;
  std::unique_ptr<HeadlessWorld> world_;
  // Both pointers belong to the scene in world_. They are invalid after stop() until the next
  // start() finds the new components.
  FBHolder* fb_ = nullptr;
  SignInDialog* dialog_ = nullptr;
  // Keeps its messages across stop() and start(). A wait for a message that an earlier run has
  // also logged needs a clear() first.
  LogCapture log_;
};

// Three runs in one test, because each depends on what the one before left on disk: a new account,
// then a stored sign-in, then a logout.
TEST_F(DialogSignIn, NewPlayerSignsInAndIsStillSignedInAfterARestart) {
  start();
  ASSERT_TRUE(setup_->embedded());
  ASSERT_TRUE(stepUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  EXPECT_FALSE(dialog_->isOpen());

  // kScene has no profile button of its own, so the operation is called by name.
  Operations::call("FBHolder.openProfile", "");
  ASSERT_TRUE(dialog_->isOpen());
  EXPECT_TRUE(shown("signInName"));
  EXPECT_FALSE(shown("signInCode"));

  // A wrong entry stays in the dialog with the reason.
  type(dialog_->nameField, "A");
  type(dialog_->emailField, "ada@example.com");
  press("signInOk");
  EXPECT_TRUE(dialog_->isOpen());
  EXPECT_EQ(dialog_->problemText->text, "The name is too short (at least 2 characters)");
  type(dialog_->nameField, "Ada Obi");
  // Differs from the accepted address only by the missing ".com"; the name is now valid, so the
  // address is the one fault reported.
  type(dialog_->emailField, "ada@example");
  press("signInOk");
  EXPECT_EQ(dialog_->problemText->text, "Enter a valid e-mail address");
  // A few frames, so that a sign-in sent in spite of the refusals would have a chance to show in
  // the log.
  world_->step(5);
  EXPECT_FALSE(log_.contains("User Logged in"));

  type(dialog_->emailField, " Ada@Example.com ");
  type(dialog_->passwordField, "abc");
  press("signInOk");
  EXPECT_EQ(dialog_->problemText->text, "The password is too short (at least 6 characters)");
  // Signing in never makes an account: an unknown address is told what a wrong password is.
  type(dialog_->passwordField, "correct horse");
  press("signInOk");
  // The earlier refusals were there as soon as the button was pressed. This one is the cloud's
  // answer, so frames have to run until it arrives.
  ASSERT_TRUE(stepUntil([&] {
    return dialog_->problemText->text == "Wrong e-mail address or password.";
  })) << dialog_->problemText->text;
  EXPECT_FALSE(shown("signInRepeat"));

  // The new-account form asks for the password twice.
  press("signInMode");
  EXPECT_EQ(dialog_->form(), SignInDialog::Form::NewAccount);
  EXPECT_TRUE(shown("signInRepeat"));
  EXPECT_EQ(dialog_->titleText->text, "NEW ACCOUNT");
  EXPECT_EQ(dialog_->okText->text, "CREATE");
  EXPECT_EQ(dialog_->modeText->text, "I HAVE AN ACCOUNT");
  EXPECT_EQ(dialog_->passwordField->text, "") << "a switch of form starts the passwords afresh";
  type(dialog_->passwordField, "correct horse");
  // Differs only in the case of the last letter, which must count as a difference.
  type(dialog_->repeatField, "correct horsE");
  press("signInOk");
  EXPECT_EQ(dialog_->problemText->text, "The two passwords differ; type it again");
  // Only the repeat is emptied; the password stays, which is why the next attempt types just the
  // repeat.
  EXPECT_EQ(dialog_->repeatField->text, "");
  type(dialog_->repeatField, "correct horse");
  press("signInOk");
  // Waits for both messages, whichever comes first, so the checks below do not depend on their
  // order.
  ASSERT_TRUE(stepUntil(
      [&] { return log_.anyContains("New Ref ID: ") && log_.contains("Finalizing Log In..."); }));
  EXPECT_FALSE(dialog_->isOpen());
  // Copied, because stop() resets FBHolder and the ID is compared after the restart.
  std::string uid = FBHolder::userID;
  // Entered as "Ada Obi": the game shows and stores the name in lower case.
  EXPECT_EQ(fb_->profile_name->text, "ada obi");
  EXPECT_TRUE(shown("cashPanel"));
  EXPECT_EQ(FBHolder::myCountry, "Ghana");
  EXPECT_FALSE(Credentials::store().get(LocalSocialLogin::kTokenKey).empty());
  // Lets the economy's queue run empty, so the restart begins with no request of the first run
  // outstanding.
  ASSERT_TRUE(stepUntil([] { return EconomyClient::waiting().empty(); }));

  stop();
  start();
  ASSERT_TRUE(stepUntil([&] { return log_.contains("Already Logged In"); }));
  // The first run logged a new ID; this message shows that the second one found it in the record
  // and kept it.
  ASSERT_TRUE(stepUntil([&] { return log_.anyContains("No need to generate Ref ID: "); }));
  EXPECT_FALSE(dialog_->isOpen());
  EXPECT_EQ(FBHolder::userID, uid);
  EXPECT_EQ(fb_->profile_name->text, "ada obi");
  nlohmann::json r = record(uid);
  EXPECT_EQ(r["name"], "ada obi");
  EXPECT_EQ(r["email"], "Ada@Example.com");
  EXPECT_EQ(r["gems"], 50);  // the book's starting gems
  EXPECT_EQ(r["country"], "Ghana");
  EXPECT_EQ(r["refID"], FBHolder::refID);

  // Logged out, the next run asks again, in the sign-in form; the address's owner is known.
  Operations::call("FBHolder.FBLogout", "");
  EXPECT_EQ(fb_->profile_name->text, "SIGN IN");
  stop();
  // The first run logged both messages awaited below. Left in place, they would end those waits at
  // once, before the third run had done anything.
  log_.clear();
  start();
  ASSERT_TRUE(stepUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  Operations::call("FBHolder.openProfile", "");
  ASSERT_TRUE(stepUntil([&] { return dialog_->isOpen(); }));
  EXPECT_EQ(dialog_->form(), SignInDialog::Form::SignIn);
  EXPECT_EQ(dialog_->titleText->text, "SIGN IN");
  // Name and password differ from the first player's, so the refusal rests on the address alone.
  press("signInMode");
  type(dialog_->nameField, "Someone Else");
  type(dialog_->emailField, "ada@example.com");
  type(dialog_->passwordField, "my own now");
  type(dialog_->repeatField, "my own now");
  press("signInOk");
  ASSERT_TRUE(stepUntil([&] {
    return dialog_->problemText->text ==
           "An account with this e-mail address exists; sign in instead.";
  })) << dialog_->problemText->text;
  // The address is not typed again: switching the form empties the passwords but keeps the e-mail
  // field.
  press("signInMode");
  type(dialog_->nameField, "Ada Obi");
  type(dialog_->passwordField, "correct horse");
  press("signInOk");
  ASSERT_TRUE(stepUntil([&] { return log_.contains("Finalizing Log In..."); }));
  // The old password still opens the same account, so the refused attempt changed nothing in it.
  EXPECT_EQ(FBHolder::userID, uid);
}

// An account the operator opened with a one-time password: the dialog asks for a password of
// the player's own, twice, and signs in with it; the one-time password is spent.
TEST_F(DialogSignIn, AOneTimePasswordIsReplacedInTheDialog) {
  start();
  ASSERT_TRUE(stepUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  cloud::LocalCloud* cloud = setup_->localCloud();
  ASSERT_NE(cloud, nullptr);
  // The account is made directly in the cloud's identity part, as an operator would, and not
  // through the dialog.
  ASSERT_EQ(cloud->identity().signUp("Bo Lee", "bo@example.com", "forgotten long ago", 0).status,
            cloud::Identity::Login::Status::Ok);
  auto once = cloud->identity().setOneTimePassword("bo@example.com");
  ASSERT_TRUE(once);

  Operations::call("FBHolder.openProfile", "");
  type(dialog_->nameField, "Bo Lee");
  type(dialog_->emailField, "bo@example.com");
  type(dialog_->passwordField, *once);
  press("signInOk");
  // The one-time password is accepted but does not finish the sign-in: the dialog stays open and
  // changes its form.
  ASSERT_TRUE(stepUntil([&] { return dialog_->form() == SignInDialog::Form::NewPassword; }));
  EXPECT_EQ(dialog_->problemText->text, "Choose a new password for this account.");
  // The account is already settled by the first entry, so only the two password fields remain, and
  // the mode button is hidden so the player cannot switch forms halfway.
  EXPECT_FALSE(shown("signInName"));
  EXPECT_FALSE(shown("signInEmail"));
  EXPECT_TRUE(shown("signInRepeat"));
  EXPECT_FALSE(shown("signInMode"));
  EXPECT_EQ(dialog_->titleText->text, "NEW PASSWORD");
  EXPECT_EQ(dialog_->passwordField->text, "");
  type(dialog_->passwordField, "bo's own");
  type(dialog_->repeatField, "bo's own!");
  press("signInOk");
  EXPECT_EQ(dialog_->problemText->text, "The two passwords differ; type it again");
  type(dialog_->repeatField, "bo's own");
  press("signInOk");
  ASSERT_TRUE(stepUntil([&] { return log_.contains("Finalizing Log In..."); }));
  EXPECT_FALSE(dialog_->isOpen());
  // Asks the identity part directly. The password that opened the new-password form a moment ago
  // is now refused like any wrong one.
  EXPECT_EQ(cloud->identity().signIn("bo@example.com", *once, "", "", 0).status,
            cloud::Identity::Login::Status::WrongPassword);
  EXPECT_EQ(cloud->identity().signIn("bo@example.com", "bo's own", "", "", 0).status,
            cloud::Identity::Login::Status::Ok);
}

TEST_F(DialogSignIn, CancelClosesTheDialogWithoutSigningIn) {
  start();
  ASSERT_TRUE(stepUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  Operations::call("FBHolder.openProfile", "");
  ASSERT_TRUE(dialog_->isOpen());
  press("signInCancel");
  EXPECT_FALSE(dialog_->isOpen());
  world_->step(5);
  EXPECT_FALSE(log_.contains("User Logged in"));
  // The button opens it again.
  Operations::call("FBHolder.openProfile", "");
  EXPECT_TRUE(dialog_->isOpen());
}

// The keyboard: Return submits; a refused entry gives the focus back to the field at fault;
// after a logout the dialog asks afresh, with nothing of the last player in it.
TEST_F(DialogSignIn, ReturnSubmitsARefusalRefocusesTheFieldAndALogoutStartsEmpty) {
  start();
  ASSERT_TRUE(stepUntil([&] { return log_.contains("No Facebook Login on this device"); }));
  Operations::call("FBHolder.openProfile", "");
  ASSERT_TRUE(dialog_->isOpen());
  // Taking a request also clears it. This drops what opening the dialog may have asked for, so the
  // next check sees only the request made by the refusal.
  InputField::takeFocusRequest();

  type(dialog_->nameField, "A");
  type(dialog_->emailField, "ada@example.com");
  // The key is handled in the next frame, so the step has to come before the checks.
  world_->pressKey(Key::Return);
  world_->step();
  EXPECT_TRUE(dialog_->isOpen());
  EXPECT_EQ(dialog_->problemText->text, "The name is too short (at least 2 characters)");
  EXPECT_EQ(InputField::takeFocusRequest().get(), &dialog_->nameField->gameObject());

  type(dialog_->nameField, "Ada Obi");
  type(dialog_->emailField, "ada@example");
  world_->pressKey(Key::Return);
  world_->step();
  EXPECT_EQ(dialog_->problemText->text, "Enter a valid e-mail address");
  EXPECT_EQ(InputField::takeFocusRequest().get(), &dialog_->emailField->gameObject());
  world_->step(3);
  EXPECT_FALSE(log_.contains("User Logged in")) << "Return without a key press sends nothing";

  type(dialog_->emailField, "ada@example.com");
  // Name and e-mail survive the switch to the new-account form, so the empty password is the first
  // fault found.
  press("signInMode");
  world_->pressKey(Key::Return);
  world_->step();
  EXPECT_EQ(dialog_->problemText->text, "Enter a password");
  EXPECT_EQ(InputField::takeFocusRequest().get(), &dialog_->passwordField->gameObject());

  type(dialog_->passwordField, "correct horse");
  world_->pressKey(Key::Return);
  world_->step();
  // The repeat field is still empty here, and empty counts as different from the password.
  EXPECT_EQ(dialog_->problemText->text, "The two passwords differ; type it again");
  EXPECT_EQ(InputField::takeFocusRequest().get(), &dialog_->repeatField->gameObject());
  type(dialog_->repeatField, "correct horse");
  world_->pressKey(Key::Return);
  ASSERT_TRUE(stepUntil([&] { return log_.contains("Finalizing Log In..."); }));
  EXPECT_FALSE(dialog_->isOpen());
  EXPECT_EQ(InputField::takeFocusRequest().get(), nullptr) << "accepted: no focus asked";

  Operations::call("FBHolder.FBLogout", "");
  Operations::call("FBHolder.openProfile", "");
  // After a logout the dialog is given frames to open, unlike the first time, when it was open
  // right after the call.
  ASSERT_TRUE(stepUntil([&] { return dialog_->isOpen(); }));
  EXPECT_EQ(dialog_->nameField->text, "");
  EXPECT_EQ(dialog_->emailField->text, "");
  EXPECT_EQ(dialog_->passwordField->text, "");
  EXPECT_EQ(dialog_->repeatField->text, "");
  EXPECT_EQ(dialog_->problemText->text, "");
  // The last form used was the new-account one, so this shows that the form is reset along with
  // the fields.
  EXPECT_EQ(dialog_->form(), SignInDialog::Form::SignIn);
}

}  // namespace
}  // namespace pobo
