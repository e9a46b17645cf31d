#pragma once
// Reading pobo's command line into AppOptions.
#include <string>

#include "app/AppOptions.h"

namespace pobo {

// Fills out from argv (argv[0] is skipped). Returns false with a one-line reason on an unknown
// flag, a missing value or a malformed number; out then holds what was read so far.
bool parseAppOptions(int argc, const char* const* argv, AppOptions& out, std::string& error);

// The text printed by --help.
std::string appUsage();

}  // namespace pobo
