/*
 * Returns a fixed version text whose bracketed number matches kAppVersion.
 */
#include "app/Version.h"

namespace pobo {
const char* versionText() {
  return "Pobo 1.9 (version 9)";
}
}  // namespace pobo
