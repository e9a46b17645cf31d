#pragma once
#include "app/AppOptions.h"

namespace pobo {
// Plays without a window (--headless); returns the process exit code.
int runHeadless(const AppOptions& options);
}  // namespace pobo
