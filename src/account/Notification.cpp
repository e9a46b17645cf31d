/*
 * Builds two kinds of local reminder and hands each to the platform's scheduler: one for the daily
 * reward, one for the gem leaderboard. A scheduling call turns the current UTC hour into a delay,
 * fills the fields both kinds share through one helper, then picks its wording at random. The
 * leaderboard reminder follows the daily one when the caller asks for it.
 */
#include "account/Notification.h"

#include "platform/log/Log.h"
#include "platform/random/Random.h"
#include "platform/services/LocalNotifications.h"
#include "platform/time/Clock.h"

namespace pobo {

const std::array<std::string, 3> Notification::daily_titles = {
    "Claim your daily reward!\U0001F49E", "Daily Reward Ready \U0001F381",
    "Today's Reward is Ready \U0001F49D"};
const std::array<std::string, 3> Notification::titles = {
    "Today's Leaderboard ending soon!\u2B50\uFE0F", "Only a Few Hours Left to Win!\U0001F4AB",
    "Claim your spot on todays's Leaderboard!\U0001F4B8"};
const std::array<std::string, 3> Notification::texts = {
    "You have just a few hours to claim your leaderboard position and win todays ca$h "
    "money!\U0001F4B8",
    "You still have a chance to claim your spot and win todays prize Money!\U0001F4B0, Lets "
    "Go!\U0001F4AB",
    "Collect Gems and Win today's prize Money!\U0001F4B0, 3 hours Left!"};

// Counts up to the next UTC midnight: 24 at hour 0, 1 at hour 23. Minutes are not taken off, so
// 14:30 gives 10 hours and fires at 00:30.
int Notification::dailyDelayHours(int utcHour) {
  return 24 - utcHour;
}

// Aims at 21 UTC: hour 20 gives 1, while hour 21 gives 24, the next day's slot, since 21 - 21
// would fire at once.
int Notification::leaderboardDelayHours(int utcHour) {
  return utcHour > 20 ? 45 - utcHour : 21 - utcHour;
}

namespace {
LocalNotification reminder(const std::string& prefix, const std::string& name, int delayHours) {
  LocalNotification n;
  n.channelId = prefix + std::to_string(Random::menuRange(10001, 99998));
  n.channelName = name;
  n.channelDescription = "Generic notifications";
  n.importance = 4;
  n.smallIcon = "icon_small";
  n.largeIcon = "icon_big";
  n.fireAtUtcMillis = Clock::utcMillis() + static_cast<int64_t>(delayHours) * 3600000;
  return n;
}
}  // namespace

void Notification::scheduleNotification(bool gemBoards) {
  const int delay = dailyDelayHours(Clock::utcNow().hour);
  LocalNotification n = reminder("chan", "Default Channel", delay);
  n.title = daily_titles[static_cast<size_t>(Random::menuRange(0, 2))];
  n.text = " Your Daily Reward is Ready\U0001F929, Claim it Now!";
  Log::info("Fire Daily Notification in " + std::to_string(delay) + " Hours");
  LocalNotifications::schedule(n);
  if (gemBoards) scheduleGameNotification();
}

void Notification::scheduleGameNotification() {
  const int delay = leaderboardDelayHours(Clock::utcNow().hour);
  LocalNotification n = reminder("game", "Default Channel_Game", delay);
  // One index serves both arrays, so a title keeps the text written at the same position.
  const auto i = static_cast<size_t>(Random::menuRange(0, 2));
  n.title = titles[i];
  n.text = texts[i];
  Log::info("Fire Leaderboard Notification in " + std::to_string(delay) + " Hours");
  LocalNotifications::schedule(n);
}

}  // namespace pobo
