/*
 * Checks that the static platform calls reach whichever backends are installed, and that they only
 * log when there are none. RecordingServicesGuard installs recording backends for its own
 * lifetime; a test makes calls through the facades, then reads what the recorders kept. The
 * backends are shared by the whole process, so each test sets up its own state first.
 */
#include <thread>

#include <gtest/gtest.h>

#include "headless/RecordingServices.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

TEST(PlatformServices, FacadesReachTheInstalledBackends) {
  RecordingServicesGuard services("/data/pobo/");
  EXPECT_TRUE(Browser::openURL("mailto:support@example.com"));
  // The backend's answer is passed back to the caller, and a refused address is still recorded.
  services->browser->result = false;
  EXPECT_FALSE(Browser::openURL("https://example.com/privacy"));
  EXPECT_EQ(services->browser->opened, (std::vector<std::string>{"mailto:support@example.com",
                                                                 "https://example.com/privacy"}));

  ShareSheet::share({"subject", "text", "title", "/data/pobo/pobo_highscore.png"});
  ASSERT_EQ(services->share->shared.size(), 1u);
  EXPECT_EQ(services->share->shared[0].imagePath, "/data/pobo/pobo_highscore.png");

  // The trailing slash is dropped, so joined paths get no double slash.
  EXPECT_EQ(ScreenCapture::persistentDataPath(), "/data/pobo");
  ScreenCapture::captureScreenshot("pobo_highscore.png");
  EXPECT_EQ(services->capture->captured, std::vector<std::string>{"/data/pobo/pobo_highscore.png"});

  EXPECT_FALSE(AppQuit::requested());
  AppQuit::quit();
  EXPECT_TRUE(AppQuit::requested());
  EXPECT_EQ(services->quit->count, 1);
}

TEST(PlatformServices, ToastsMayComeFromManyThreads) {
  RecordingServicesGuard services;
  std::vector<std::thread> threads;
  // Each thread copies t, as the loop variable moves on while it runs.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) Toasts::show("t" + std::to_string(t));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(services->toasts->texts().size(), 200u);
  EXPECT_TRUE(services->toasts->contains("t3"));
}

TEST(PlatformServices, WithoutBackendsCallsAreLoggedAndHarmless) {
  { RecordingServicesGuard once; }  // installs, then removes everything
  LogCapture log;
  Toasts::show("nobody sees this");
  EXPECT_FALSE(Browser::openURL("https://example.com"));
  ShareSheet::share({"s", "t", "title", ""});
  ScreenCapture::captureScreenshot("x.png");
  EXPECT_TRUE(log.anyContains("No browser to open https://example.com"));
  EXPECT_TRUE(log.anyContains("No share sheet"));
  EXPECT_TRUE(log.anyContains("No screen capture"));
  AppQuit::quit();
  EXPECT_TRUE(AppQuit::requested());
  // The request is remembered even without a backend, so it must be cleared.
  AppQuit::reset();
}

}  // namespace
}  // namespace pobo
