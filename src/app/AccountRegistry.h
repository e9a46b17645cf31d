#pragma once

namespace pobo {
// Registers the account feature's component types ("SignInDialog") and the button
// operations its scene objects name: "FBHolder.FBLogin", "FBHolder.FBLogout",
// "FBHolder.openProfile", "SignInDialog.submit", "SignInDialog.cancel",
// "SignInDialog.openBrowser", "SignInDialog.toggleNewAccount". Call once before loading the scene.
void registerAccountComponents();
}  // namespace pobo
