#pragma once

namespace pobo {
// The app's version number, compared with the cloud's minimum at a single-player start.
constexpr int kAppVersion = 9;
const char* versionText();
}  // namespace pobo
