#pragma once
// The reminders scheduled on the first sign-in of a new day: the next daily reward, and,
// while the gem leaderboards run, today's board closing. Main thread.
#include <array>
#include <cstdint>
#include <string>

namespace pobo {

class Notification {
 public:
  static const std::array<std::string, 3> daily_titles;
  static const std::array<std::string, 3> titles;
  static const std::array<std::string, 3> texts;

  // Whole hours from the UTC hour `utcHour` (0 to 23) to the reminder.
  static int dailyDelayHours(int utcHour);
  static int leaderboardDelayHours(int utcHour);

  // Schedules the daily reminder, and the leaderboard one when gemBoards is set.
  static void scheduleNotification(bool gemBoards);
  static void scheduleGameNotification();
};

}  // namespace pobo
