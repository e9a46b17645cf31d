// The new day's reminders: their delays by UTC hour, the leaderboard one only while the gem
// boards run, and how the stored ones show when due, across restarts. The cloud messaging
// handlers' log lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/FBHolder.h"
#include "account/Notification.h"
#include "headless/RecordingServices.h"
#include "platform/log/Log.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/services/CloudMessaging.h"
#include "platform/services/LocalNotifications.h"
#include "platform/services/StoredNotifications.h"
#include "platform/time/Clock.h"

namespace pobo {
namespace {

// Keeps what it is given and shows nothing, so the tests can read the exact times, channels and
// texts.
class RecordingNotifications : public LocalNotificationBackend {
 public:
  std::vector<LocalNotification> scheduled;
  void schedule(const LocalNotification& n) override { scheduled.push_back(n); }
};

// The daily delay runs to midnight UTC, 24 - hour: at 20 it is 4. The leaderboard delay runs to
// 21:00, 21 - hour: at 20 it is 1. From 21 on it aims at the next day's 21:00, so 21 gives 24 and
// 23 gives 22, never 0.
TEST(NotificationDelays, ByUtcHour) {
  const struct {
    int hour, daily, board;
  } cases[] = {{0, 24, 21}, {20, 4, 1}, {21, 3, 24}, {23, 1, 22}};
  for (const auto& c : cases) {
    EXPECT_EQ(Notification::dailyDelayHours(c.hour), c.daily) << c.hour;
    EXPECT_EQ(Notification::leaderboardDelayHours(c.hour), c.board) << c.hour;
  }
}

class NotificationSchedule : public ::testing::Test {
 protected:
  // clock_ and rec_ are ready here because their member initialisers run before this body.
  NotificationSchedule() {
    clock_->setUtc(2026, 12, 24, 20, 30);
    Clock::setSource(clock_);
    LocalNotifications::setBackend(rec_);
  }
  // The clock source and the backend are process-wide, so they are taken out again, or later tests
  // would run with this fixture's objects.
  ~NotificationSchedule() override {
    LocalNotifications::setBackend(nullptr);
    Clock::setSource(nullptr);
  }
  std::shared_ptr<ManualClockSource> clock_ = std::make_shared<ManualClockSource>();
  std::shared_ptr<RecordingNotifications> rec_ = std::make_shared<RecordingNotifications>();
};

TEST_F(NotificationSchedule, GemBoardsOffGiveOnlyTheDailyReminder) {
  Notification::scheduleNotification(false);
  ASSERT_EQ(rec_->scheduled.size(), 1u);
  const LocalNotification& n = rec_->scheduled[0];
  EXPECT_TRUE(n.channelId.starts_with("chan"));
  EXPECT_EQ(n.text, " Your Daily Reward is Ready\U0001F929, Claim it Now!");
  // 4 hours after 20:30 is 00:30 on the 25th. The delay counts from the current minute and not
  // from the full hour.
  EXPECT_EQ(n.fireAtUtcMillis, Clock::toUnixMillis(2026, 12, 25, 0, 30));
}

TEST_F(NotificationSchedule, GemBoardsOnAddTheLeaderboardReminderOnItsOwnChannel) {
  Notification::scheduleNotification(true);
  ASSERT_EQ(rec_->scheduled.size(), 2u);
  const LocalNotification& g = rec_->scheduled[1];
  EXPECT_TRUE(g.channelId.starts_with("game"));
  EXPECT_EQ(g.channelName, "Default Channel_Game");
  // At hour 20 the delay is 1, so 20:30 becomes 21:30 on the same day.
  EXPECT_EQ(g.fireAtUtcMillis, Clock::toUnixMillis(2026, 12, 24, 21, 30));
  // Which of the three texts is used is left open, but title and text must share an index; a title
  // paired with another entry's text fails.
  bool paired = false;
  for (size_t i = 0; i < 3; ++i)
    paired |= g.title == Notification::titles[i] && g.text == Notification::texts[i];
  EXPECT_TRUE(paired);
}

// Remembers what it showed; answers `result`.
class RecordingPresenter : public NotificationPresenter {
 public:
  // The title is noted before the answer is given, so a reminder the presenter refuses still
  // appears in shown.
  bool present(const LocalNotification& n) override {
    shown.push_back(n.title);
    return result;
  }
  std::vector<std::string> shown;
  bool result = true;
};

// A game's preferences file that outlives the "process": open() is one start of the game over
// the same data folder, with the clock where the test put it.
class StoredReminders : public ::testing::Test {
 protected:
  StoredReminders() {
    // mkdtemp() writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pobo-reminders-XXXXXX";
    if (::mkdtemp(pattern)) dir_ = pattern;
    clock_->setUtc(2026, 12, 24, 20, 30);
    Clock::setSource(clock_);
  }
  ~StoredReminders() override {
    LocalNotifications::setBackend(nullptr);
    Clock::setSource(nullptr);
    // The overload with an error code keeps a failed removal from throwing out of the destructor,
    // which would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Both references to the old backend are dropped before the new one opens the same file, so what
  // it knows comes from the file and not from memory. Without a presenter, due reminders appear as
  // toasts.
  std::shared_ptr<StoredNotifications> open(std::shared_ptr<NotificationPresenter> p = nullptr) {
    LocalNotifications::setBackend(nullptr);
    backend_.reset();
    backend_ = std::make_shared<StoredNotifications>(
        std::make_shared<SqlitePrefsStore>(dir_ + "/prefs.sqlite"), std::move(p));
    LocalNotifications::setBackend(backend_);
    return backend_;
  }
  static LocalNotification reminder(const std::string& id, const std::string& title,
                                    int minutesFromNow) {
    LocalNotification n;
    n.channelId = id;
    n.title = title;
    n.text = " text of " + title;
    // The minutes are widened to 64 bits before the multiplication, so a long delay cannot
    // overflow an int.
    n.fireAtUtcMillis = Clock::utcMillis() + int64_t{minutesFromNow} * 60000;
    return n;
  }
  static std::vector<std::string> titles(const std::vector<LocalNotification>& list) {
    std::vector<std::string> t;
    for (const auto& n : list) t.push_back(n.title);
    return t;
  }

  std::string dir_;
  std::shared_ptr<ManualClockSource> clock_ = std::make_shared<ManualClockSource>();
  std::shared_ptr<StoredNotifications> backend_;
};

TEST_F(StoredReminders, EachShowsOnceWhenDueAndAnIdScheduledAgainIsReplaced) {
  struct Step {
    const char* id;
    const char* title;
    int minutes;  // from the start of the case
  };
  // A reminder is due from its exact minute on: set for 60, it waits at 59 and shows at 60.
  // Scheduling an id again discards the earlier entry, so "A" at 60 replaced by "B" at 120 shows
  // nothing at 60. In the last case, at minute 120, the ones for 30 and 90 show in that order,
  // though scheduled the other way round, and the one for 200 stays.
  const struct {
    const char* what;
    std::vector<Step> scheduled;
    int after;  // minutes later
    std::vector<std::string> shown, left;
  } cases[] = {
      {"not due yet", {{"chan1", "A", 60}}, 59, {}, {"A"}},
      {"due on the minute", {{"chan1", "A", 60}}, 60, {"A"}, {}},
      {"long past", {{"chan1", "A", 60}}, 60 * 24 * 9, {"A"}, {}},
      {"replaced by a later one", {{"chan1", "A", 60}, {"chan1", "B", 120}}, 60, {}, {"B"}},
      {"replaced by an earlier one", {{"chan1", "A", 120}, {"chan1", "B", 30}}, 60, {"B"}, {}},
      {"due ones in fire order, the rest kept",
       {{"game2", "B", 90}, {"chan1", "A", 30}, {"chan3", "C", 200}},
       120,
       {"A", "B"},
       {"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock_->setUtc(2026, 12, 24, 20, 30);
    auto presenter = std::make_shared<RecordingPresenter>();
    auto backend = open(presenter);
    for (const auto& s : c.scheduled)
      LocalNotifications::schedule(reminder(s.id, s.title, s.minutes));
    LocalNotifications::deliverDue();
    EXPECT_TRUE(presenter->shown.empty());  // nothing is due at once
    clock_->advanceMillis(int64_t{c.after} * 60000);
    LocalNotifications::deliverDue();
    EXPECT_EQ(presenter->shown, c.shown);
    EXPECT_EQ(titles(backend->pending()), c.left);
    LocalNotifications::deliverDue();  // shown once
    EXPECT_EQ(presenter->shown, c.shown);
    // Next case from an empty store.
    clock_->advanceMillis(int64_t{60} * 24 * 365 * 60000);
    LocalNotifications::deliverDue();
  }
}

TEST_F(StoredReminders, OnesDueWhileTheGameWasClosedShowAtTheNextStartOnce) {
  RecordingServicesGuard services(dir_);
  open();
  Notification::scheduleNotification(true);  // 20:30 UTC: the board at 21:30, the daily at 00:30
  ASSERT_EQ(backend_->pending().size(), 2u);
  // Both owners let go, so the reminders now exist in the preferences file alone.
  LocalNotifications::setBackend(nullptr);
  backend_.reset();  // the game is closed

  // 09:00 on the 25th is past both 21:30 and 00:30, so the two reminders are due together.
  clock_->setUtc(2026, 12, 25, 9, 0);
  LogCapture log;
  open();  // the next start: nothing shows before the game's first frame asks
  EXPECT_TRUE(services->toasts->texts().empty());
  LocalNotifications::deliverDue();
  const auto toasts = services->toasts->texts();
  ASSERT_EQ(toasts.size(), 2u);
  // The board's reminder was due first. A toast is one line in the game's fonts: the
  // pictographs go, and the daily text's leading blank.
  const std::vector<std::string> boards = {
      "Today's Leaderboard ending soon! You have just a few hours to claim your leaderboard "
      "position and win todays ca$h money!",
      "Only a Few Hours Left to Win! You still have a chance to claim your spot and win todays "
      "prize Money!, Lets Go!",
      "Claim your spot on todays's Leaderboard! Collect Gems and Win today's prize Money!, 3 "
      "hours Left!"};
  EXPECT_NE(std::find(boards.begin(), boards.end(), toasts[0]), boards.end()) << toasts[0];
  const std::vector<std::string> dailies = {
      "Claim your daily reward! Your Daily Reward is Ready, Claim it Now!",
      "Daily Reward Ready Your Daily Reward is Ready, Claim it Now!",
      "Today's Reward is Ready Your Daily Reward is Ready, Claim it Now!"};
  EXPECT_NE(std::find(dailies.begin(), dailies.end(), toasts[1]), dailies.end()) << toasts[1];
  // The log keeps the whole text.
  bool logged = false;
  // The daily title is one of several, so each is tried. The log line must hold the pictograph
  // that the toast leaves out.
  for (const auto& title : Notification::daily_titles)
    logged |= log.contains("Notification: " + title +
                           " Your Daily Reward is Ready\U0001F929, Claim it Now!");
  EXPECT_TRUE(logged);

  open();  // and the start after that shows nothing again
  LocalNotifications::deliverDue();
  // The recorder has kept the two toasts of the previous start, so a count still at 2 means that
  // nothing was added.
  EXPECT_EQ(services->toasts->texts().size(), 2u);
  EXPECT_TRUE(backend_->pending().empty());
}

TEST_F(StoredReminders, OneTheDesktopServiceCannotShowBecomesAToast) {
  RecordingServicesGuard services(dir_);
  auto presenter = std::make_shared<RecordingPresenter>();
  // A presenter that answers false hands the reminder on to the toast. It is asked first, so the
  // title is found in both places.
  presenter->result = false;
  open(presenter);
  LocalNotifications::schedule(reminder("chan5", "Daily Reward Ready", 10));
  clock_->advanceMillis(int64_t{10} * 60000);
  LocalNotifications::deliverDue();
  EXPECT_EQ(presenter->shown, std::vector<std::string>{"Daily Reward Ready"});
  // Title and text are joined by a single blank, although the text already begins with one.
  EXPECT_EQ(services->toasts->texts(),
            std::vector<std::string>{"Daily Reward Ready text of Daily Reward Ready"});
}

TEST_F(StoredReminders, AnUnreadableStoreIsDroppedAndSchedulingGoesOn) {
  // The store is a temporary that is gone at the end of this statement, so the file is closed
  // before open() uses it. The value is JSON cut off in the middle.
  SqlitePrefsStore(dir_ + "/prefs.sqlite").setString(StoredNotifications::kPrefsKey, "[{\"id\":");
  LogCapture log;
  auto presenter = std::make_shared<RecordingPresenter>();
  auto backend = open(presenter);
  EXPECT_TRUE(backend->pending().empty());
  // Counts the lines instead of looking for one, so a message repeated by the later calls would
  // fail the test too.
  int said = 0;
  for (const auto& l : log.lines())
    said += l.level == Log::Level::Error && l.text.starts_with("Stored notifications unreadable");
  EXPECT_EQ(said, 1);
  LocalNotifications::schedule(reminder("chan7", "A", 1));
  clock_->advanceMillis(60000);
  LocalNotifications::deliverDue();
  EXPECT_EQ(presenter->shown, std::vector<std::string>{"A"});
}

// The handlers only log, and the token's value never reaches the log.
class PushingMessaging : public CloudMessagingBackend {
 public:
  // Keeps both handlers so that the test can call them itself, in place of a messaging service.
  void subscribe(CloudTokenHandler onToken, CloudMessageHandler onMessage) override {
    token = std::move(onToken);
    message = std::move(onMessage);
  }
  CloudTokenHandler token;
  CloudMessageHandler message;
};

TEST(CloudMessages, TheHandlersLogTheArrivalAndTheSenderButNeverTheToken) {
  auto backend = std::make_shared<PushingMessaging>();
  CloudMessaging::setBackend(backend);
  LogCapture log;
  CloudMessaging::subscribe(&FBHolder::OnTokenReceived, &FBHolder::OnMessageReceived);
  // Stops here if a handler was not passed on, since the calls below would then have nothing to
  // run.
  ASSERT_TRUE(backend->token && backend->message);
  const std::string secret = "fcm-token-d41d8cd98f00b204e9800998ecf8427e";
  backend->token(secret);
  backend->message(CloudMessage{"/topics/daily", {{"k", "v"}}});
  // With no backend the second subscribe has nowhere to register the handlers and logs the
  // unavailable line, the third one expected below. This also takes the test's backend out of the
  // global slot.
  CloudMessaging::setBackend(nullptr);
  CloudMessaging::subscribe(&FBHolder::OnTokenReceived, &FBHolder::OnMessageReceived);

  std::vector<std::string> lines;
  for (const auto& l : log.lines()) {
    EXPECT_EQ(l.text.find(secret), std::string::npos) << l.text;
    lines.push_back(l.text);
  }
  // The whole list is compared, so an extra line fails as well. The token's line ends after its
  // colon, with no value.
  EXPECT_EQ(lines, (std::vector<std::string>{"Received Cloud Registration Token: ",
                                             "Received a new Cloud message from: /topics/daily",
                                             CloudMessaging::kUnavailable}));
}

}  // namespace
}  // namespace pobo
