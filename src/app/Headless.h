#pragma once
#include "app/AppOptions.h"

namespace pobo {
struct Settings;
// Plays without a window (--headless): the same player, data folder and cloud as the window
// (in memory only with --ephemeral); returns the process exit code.
int runHeadless(const AppOptions& options, const Settings& settings);
}  // namespace pobo
