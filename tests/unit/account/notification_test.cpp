// The new day's reminders: their delays by UTC hour, and the leaderboard one only while the
// gem boards run.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "account/Notification.h"
#include "platform/services/LocalNotifications.h"
#include "platform/time/Clock.h"

namespace pobo {
namespace {

class RecordingNotifications : public LocalNotificationBackend {
 public:
  std::vector<LocalNotification> scheduled;
  void schedule(const LocalNotification& n) override { scheduled.push_back(n); }
};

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
  NotificationSchedule() {
    clock_->setUtc(2026, 12, 24, 20, 30);
    Clock::setSource(clock_);
    LocalNotifications::setBackend(rec_);
  }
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
  EXPECT_EQ(n.fireAtUtcMillis, Clock::toUnixMillis(2026, 12, 25, 0, 30));
}

TEST_F(NotificationSchedule, GemBoardsOnAddTheLeaderboardReminderOnItsOwnChannel) {
  Notification::scheduleNotification(true);
  ASSERT_EQ(rec_->scheduled.size(), 2u);
  const LocalNotification& g = rec_->scheduled[1];
  EXPECT_TRUE(g.channelId.starts_with("game"));
  EXPECT_EQ(g.channelName, "Default Channel_Game");
  EXPECT_EQ(g.fireAtUtcMillis, Clock::toUnixMillis(2026, 12, 24, 21, 30));
  bool paired = false;
  for (size_t i = 0; i < 3; ++i)
    paired |= g.title == Notification::titles[i] && g.text == Notification::texts[i];
  EXPECT_TRUE(paired);
}

}  // namespace
}  // namespace pobo
