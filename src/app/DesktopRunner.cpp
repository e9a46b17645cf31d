/*
 * Plays the game in a desktop window. start() builds the window, drawing, sound, engine and input,
 * loads the scene and may walk into a game; run() then calls frame() until the window closes or
 * the screenshot is due. A frame takes SDL's events, steps the engine and the ads, draws the scene
 * with its overlays and presents it. The autopilot wraps that same frame, choosing a touch before
 * it and looking at the stage after it. The built objects live in Parts, whose destructor fixes
 * the order they go down in, and runDesktop() turns failures into exit codes.
 */
#include "app/DesktopRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "account/CheckoutBridge.h"
#include "app/Autoplay.h"
#include "app/CloudSetup.h"
#include "app/EconomyRegistry.h"
#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "app/ReplayRun.h"
#include "app/Settings.h"
#include "desktop/DesktopInput.h"
#include "desktop/DesktopNotificationPresenter.h"
#include "desktop/DesktopServices.h"
#include "desktop/DesktopWindow.h"
#include "desktop/FontChain.h"
#include "desktop/HouseAdOverlay.h"
#include "desktop/ImageCache.h"
#include "desktop/MixerAudio.h"
#include "desktop/Renderer.h"
#include "game/GameCode.h"
#include "platform/Engine.h"
#include "platform/log/Log.h"
#include "platform/prefs/DataFolder.h"
#include "platform/prefs/FileCredentialStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SqlitePrefsStore.h"
#include "platform/scene/SceneLoader.h"
#include "platform/ui/Button.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// The mouse id of the autopilot's finger (SDL numbers real mice from 0).
constexpr Uint32 kPilotMouse = 0x706f626f;

// The focus outline: a dark band around a bright one, so it shows on light and dark controls
// alike; rounded like most of the game's controls.
void drawFocus(Renderer& r, Box box) {
  // The corner radius is a quarter of the shorter side, at least 6. A control of 100 by 40 gives
  // 10: the dark band is drawn at 112 by 52 with radius 16, then the bright one over it at 106 by
  // 46 with radius 13. The clear fill leaves the control visible.
  constexpr Color kClear{0, 0, 0, 0};
  const float inner = std::max(6.0f, std::min(box.size.x, box.size.y) * 0.25f);
  box.size = {box.size.x + 12, box.size.y + 12};
  r.fillBox(box, inner + 6, kClear, 4, Color{20, 20, 30, 230});
  box.size = {box.size.x - 6, box.size.y - 6};
  r.fillBox(box, inner + 3, kClear, 4, Color{255, 214, 64, 255});
}

// Keys, fingers and window events answer false, so Escape and closing the window still work while
// the pilot plays. The wheel needs no id check because the pilot sends no wheel events.
bool fromThePlayersMouse(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      return e.motion.which != kPilotMouse;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.which != kPilotMouse;
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Everything start() builds. The toasts, capture and quit objects are shared because the global
// services hold them too.
struct DesktopRunner::Parts {
  std::unique_ptr<DesktopWindow> window;
  std::unique_ptr<FontChain> fonts;
  std::unique_ptr<ImageCache> images;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<MixerAudio> audio;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<DesktopInput> input;
  std::shared_ptr<ToastOverlay> toasts = std::make_shared<ToastOverlay>();
  std::shared_ptr<FrameCapture> capture = std::make_shared<FrameCapture>();
  std::shared_ptr<DesktopQuit> quit = std::make_shared<DesktopQuit>();
  std::shared_ptr<HouseAds> ads;
  std::unique_ptr<HouseAdOverlay> adOverlay;
  bool closed = false;
  bool redraw = true;  // the next frame is drawn whole
  // Limits the ad asked for in the options to one request per run.
  bool adAsked = false;

  // After the engine the global services are unhooked, so none keeps pointing at this run's
  // objects. The window goes last because the renderer and the image cache were built on its SDL
  // renderer.
  ~Parts() {
    // The scene's components may still talk to the services while they go.
    engine.reset();
    Toasts::setSink(nullptr);
    Browser::setBackend(nullptr);
    ShareSheet::setBackend(nullptr);
    ScreenCapture::setBackend(nullptr);
    AppQuit::setBackend(nullptr);
    Ads::setService(nullptr);
    input.reset();
    renderer.reset();
    images.reset();
    fonts.reset();
    audio.reset();
    window.reset();
  }
};

DesktopRunner::DesktopRunner(AppOptions options, HouseAdSettings ads)
    : options_(std::move(options)), adSettings_(std::move(ads)) {}

// parts_ is null when start() failed early or was not called, and then nothing is flushed. The
// pilot goes before the parts because it holds this runner as its playfield.
DesktopRunner::~DesktopRunner() {
  if (parts_) Prefs::store().flush();
  pilot_.reset();
  parts_.reset();
}

// This and the accessors below need parts_, which start() stores on success or when it fails at
// the scene step, but not when the window or fonts fail.
Engine& DesktopRunner::engine() {
  return *parts_->engine;
}
ToastOverlay& DesktopRunner::toasts() {
  return *parts_->toasts;
}
ImageCache& DesktopRunner::images() {
  return *parts_->images;
}
FontChain& DesktopRunner::fonts() {
  return *parts_->fonts;
}
Renderer& DesktopRunner::renderer() {
  return *parts_->renderer;
}
HouseAds& DesktopRunner::ads() {
  return *parts_->ads;
}
DesktopInput& DesktopRunner::input() {
  return *parts_->input;
}

// On failure it returns false with the reason in error_; noDisplay_ sets a missing display apart
// from other window errors. If the fonts fail, p goes out of scope and takes the window with it.
bool DesktopRunner::start() {
  auto p = std::make_unique<Parts>();
  bool shooting = !options_.screenshotFile.empty();
  try {
    WindowOptions wo;
    wo.width = options_.width;
    wo.height = options_.height;
    // A screenshot run stays hidden and does not wait for the display's refresh, as its frames
    // have a fixed step and need no pacing.
    wo.vsync = !shooting;
    wo.hidden = shooting;
    p->window = std::make_unique<DesktopWindow>(wo);
  } catch (const NoDisplayError& e) {
    error_ = e.what();
    noDisplay_ = true;
    return false;
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  int w = p->window->width(), h = p->window->height();
  try {
    p->fonts = std::make_unique<FontChain>();
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
  std::string assets = assetsFolder();
  p->images = std::make_unique<ImageCache>(p->window->renderer(), assets + "/images");
  p->renderer = std::make_unique<Renderer>(p->window->renderer(), *p->fonts, *p->images, w, h);
  p->audio = std::make_unique<MixerAudio>();

  ScreenCapture::setPersistentDataPath(dataFolder());
  Toasts::setSink(p->toasts);
  Browser::setBackend(std::make_shared<SdlBrowser>());
  ShareSheet::setBackend(std::make_shared<ClipboardShareSheet>());
  ScreenCapture::setBackend(p->capture);
  AppQuit::setBackend(p->quit);
  p->ads = std::make_shared<HouseAds>(adSettings_);
  p->adOverlay = std::make_unique<HouseAdOverlay>(p->ads);
  p->adOverlay->language = [] { return UI::language; };
  Ads::setService(p->ads);

  logSeed(options_);
  p->engine = std::make_unique<Engine>(EngineConfig{w, h, options_.seed});
  p->engine->setAudio(p->audio.get());
  p->input = std::make_unique<DesktopInput>(*p->engine, w, h);

  std::string sceneFile =
      options_.sceneFile.empty() ? assets + "/scene/scene.json" : options_.sceneFile;
  try {
    registerGameComponents();
    p->engine->makeCurrent();
    SceneLoader::load(p->engine->scene(), sceneFile);
    startGameScene(p->engine->scene(), options_);
    requireSceneImages(p->engine->scene(), *p->images);
    // The pilot makes the first touch itself.
    const bool entered = options_.autoplay ? enterSinglePlayer(*p->engine, options_.language.empty()
                                                                               ? "english"
                                                                               : options_.language)
                                           : !options_.play || startPlaying(*p->engine, options_);
    // With neither autoplay nor play asked for, entered is true without any step, and the scene
    // stays as startGameScene left it.
    if (!entered) {
      error_ = "the single-player game did not start";
      parts_ = std::move(p);
      return false;
    }
  } catch (const std::exception& e) {
    error_ = e.what();
    parts_ = std::move(p);  // the scene's components go down with the engine
    return false;
  }
  // Stored before the pilot is built, because the pilot is handed this runner and engine() needs
  // parts_.
  parts_ = std::move(p);
  if (options_.autoplay) pilot_ = std::make_unique<Autoplay>(*this, options_.seed);
  return true;
}

// --play: through the menus into a game, then the first touch that ends the tutorial hint.
bool DesktopRunner::startPlaying(Engine& engine, const AppOptions& options) {
  if (!enterSinglePlayer(engine, options.language.empty() ? "english" : options.language))
    return false;
  // The press and the release need a frame each, so the engine sees the touch begin and then end.
  // Clearing the list afterwards keeps the next frame from seeing the end again. These frames step
  // the engine alone, with no events polled and nothing drawn.
  engine.input().touches = {
      {0, {engine.width() / 2.0f, engine.height() / 2.0f}, TouchPhase::Began}};
  engine.frame(1.0 / 60.0);
  engine.input().touches = {
      {0, {engine.width() / 2.0f, engine.height() / 2.0f}, TouchPhase::Ended}};
  engine.frame(1.0 / 60.0);
  engine.input().touches.clear();
  return true;
}

bool DesktopRunner::autoplaying() const {
  return pilot_ != nullptr;
}

// steer() comes first because the touch it pushes is polled by the frameOnce() that follows, so it
// acts in the same frame.
bool DesktopRunner::frame(double dt) {
  if (!options_.saveReplay.empty()) saveLastReplay(options_.saveReplay);
  if (!pilot_) return frameOnce(dt);
  parts_->engine->makeCurrent();
  pilot_->steer();
  const bool open = frameOnce(dt);
  pilot_->observe();
  // With seconds at 30 the pilot stops at 1800 frames. The window stays open after that, since the
  // result is still the one from frameOnce().
  if (pilot_->gameOver() ||
      pilot_->stats().frames >= static_cast<uint64_t>(options_.seconds * 60.0))
    landPilot();
  return open;
}

// The finger is lifted first, so no press stays held after the pilot is gone. The summary is made
// before the reset because the pilot owns the stats. From then on the player's mouse is heard
// again.
void DesktopRunner::landPilot() {
  touchUp();
  const std::string summary = summaryLine(pilot_->stats());
  Log::info("Autoplay: " + summary);
  std::printf("%s\n", summary.c_str());
  std::fflush(stdout);
  pilot_.reset();
}

// Goes straight to frameOnce(), so no steer() or observe() runs here even when a pilot is set.
bool DesktopRunner::advance() {
  return frameOnce(1.0 / 60.0);
}

// Through SDL's queue, so the pilot's finger takes the path of a player's mouse: the engine
// sees its touches, a control under it can be pressed, and a house ad's card takes it.
void DesktopRunner::pushMouse(uint32_t type, float x, float y) {
  Parts& p = *parts_;
  // A touch is pushed before frameOnce() refreshes the viewport, so it is refreshed here too;
  // otherwise a window resized since the last frame would put the touch in the wrong place.
  p.input->setViewport(p.window->viewport(), p.window->pixelRatio());
  const Vec2 at = p.input->windowFromPoint({x, y});
  SDL_Event e{};
  e.type = type;
  const int wx = static_cast<int>(std::lround(at.x)), wy = static_cast<int>(std::lround(at.y));
  if (type == SDL_MOUSEMOTION) {
    e.motion.which = kPilotMouse;
    e.motion.x = wx;
    e.motion.y = wy;
    e.motion.state = SDL_BUTTON_LMASK;
  } else {
    e.button.which = kPilotMouse;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = wx;
    e.button.y = wy;
  }
  // SDL returns a negative number for an error and 0 for an event dropped by a filter, so a
  // filtered touch is not logged.
  if (SDL_PushEvent(&e) < 0)
    Log::error(std::string("Autoplay: a touch was lost: ") + SDL_GetError());
}

void DesktopRunner::touchDown(float x, float y) {
  // A finger that is still down is lifted first, so the queue does not carry two presses in a row.
  if (fingerDown_) pushMouse(SDL_MOUSEBUTTONUP, x, y);
  pushMouse(SDL_MOUSEBUTTONDOWN, x, y);
  fingerDown_ = true;
  fingerAt_ = {x, y};
}

// A move without a press becomes a press, so the caller can hold a point without tracking whether
// the finger is down.
void DesktopRunner::touchMove(float x, float y) {
  if (!fingerDown_) return touchDown(x, y);
  pushMouse(SDL_MOUSEMOTION, x, y);
  fingerAt_ = {x, y};
}

// Lifts where the finger last was. A second call does nothing.
void DesktopRunner::touchUp() {
  if (!fingerDown_) return;
  pushMouse(SDL_MOUSEBUTTONUP, fingerAt_.x, fingerAt_.y);
  fingerDown_ = false;
}

bool DesktopRunner::frameOnce(double dt) {
  Parts& p = *parts_;
  p.engine->makeCurrent();
  p.input->setViewport(p.window->viewport(), p.window->pixelRatio());
  p.input->beginFrame();
  // A house ad's card holds the game still, as an ad's screen does on a phone: the engine
  // skips its frames and the card alone takes the pointer and Escape.
  const bool card = p.adOverlay->blocking();
  // card keeps the value read before the events. When a release closes the ad in this loop, the
  // engine still rests for this frame and the remaining pointer events still go to the card.
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (pilot_ && fromThePlayersMouse(e)) continue;  // it would drag the pilot's finger
    if (e.type == SDL_WINDOWEVENT) {
      // The task captures the engine pointer by value, so it does not refer to this frame's locals
      // when it runs later.
      Engine* engine = p.engine.get();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        engine->post([engine] { engine->setFocus(true); });
      else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        engine->post([engine] { engine->setFocus(false); });
      else if (e.window.event == SDL_WINDOWEVENT_CLOSE)
        p.closed = true;
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET)
      p.redraw = true;  // the frame's contents are gone
    // Quit and window events pass through to the input, so the program can be closed while an ad
    // is up. Mouse positions arrive in window units and finger positions as fractions of the
    // window, so each has its own conversion.
    if (card && e.type != SDL_QUIT && e.type != SDL_WINDOWEVENT) {
      const int w = p.engine->width(), h = p.engine->height();
      if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT)
        p.adOverlay->release(p.input->pointFromWindow(static_cast<float>(e.button.x),
                                                      static_cast<float>(e.button.y)),
                             w, h);
      else if (e.type == SDL_FINGERUP)
        p.adOverlay->release(p.input->pointFromNormalized(e.tfinger.x, e.tfinger.y), w, h);
      else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)
        p.adOverlay->escape();
      continue;
    }
    p.input->handle(e);
  }
  p.input->endFrame();
  p.audio->pump();
  if (!card) p.engine->frame(dt);
  // Runs with or without a card, because the ads' own time has to go on while the engine is held
  // still.
  p.ads->advance(dt);
  if (!options_.showAd.empty()) showAdWhenLoaded();

  p.window->beginFrame();
  // An unchanged scene is not drawn again while nothing else was drawn over the last frame.
  const std::optional<Box> focus = p.input->focus().outline();
  // blocking() is asked again because the events or the ads' step may have opened or closed a card
  // since card was read.
  const bool overlays =
      !p.toasts->empty() || p.adOverlay->blocking() || (p.ads && p.ads->bannerShown()) || focus;
  // redraw carries the last frame's overlays over. If a toast shows in frame 10 and is gone in
  // frame 11, frame 11 is still drawn whole to wipe it, and frame 12 may be skipped if the scene
  // is unchanged.
  p.renderer->draw(p.engine->scene(), !overlays && !p.redraw);
  p.redraw = overlays;
  if (focus && !card) drawFocus(*p.renderer, *focus);
  p.adOverlay->draw(*p.renderer);
  std::vector<Box> controls;  // a toast covers none of the shown buttons
  if (!p.toasts->empty())
    walkShown(p.engine->scene().roots(), false, [&](GameObject& o, const std::optional<ClipRect>&) {
      if (auto* b = o.getComponent<Button>(); b && b->enabled() && b->interactable)
        controls.push_back(boxOf(o));
    });
  p.toasts->draw(*p.renderer, SDL_GetTicks(), controls);
  // Read after the overlays are drawn and before present(), since SDL does not keep the back
  // buffer's contents once it has been presented.
  for (auto& path : p.capture->takePending())
    savePng(p.window->renderer(), p.window->width(), p.window->height(), path);
  p.window->present();
  p.renderer->endFrame();
  return !(p.closed || p.input->quitRequested() || p.quit->requested());
}

// Called every frame until the ad has loaded and the game object exists; adAsked then ends the
// attempts. Values other than "interstitial" and "reward" ask for nothing.
void DesktopRunner::showAdWhenLoaded() {
  Parts& p = *parts_;
  GameCode* game = GameCode::game;
  if (p.adAsked || !game) return;
  if (options_.showAd == "interstitial" && p.ads->isVideoReady("video")) {
    game->showInterstitialAd();
    p.adAsked = true;
  } else if (options_.showAd == "reward" && p.ads->isRewardedVideoReady("reward")) {
    game->showGemAd();
    p.adAsked = true;
  }
}

bool DesktopRunner::saveScreenshot(const std::string& path) {
  return parts_ && parts_->window->saveFrame(path);
}

int DesktopRunner::run() {
  // A screenshot run steps a fixed number of equal frames. If the window closes early, the last
  // frame drawn is saved; a failed save gives exit code 1.
  if (!options_.screenshotFile.empty()) {
    for (int i = 0; i < options_.frames; ++i)
      if (!frame(1.0 / 60.0)) break;
    bool ok = saveScreenshot(options_.screenshotFile);
    return ok ? 0 : 1;
  }
  using SteadyClock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::microseconds(16667);  // 60 frames a second at most
  auto last = SteadyClock::now();
  double dt = 1.0 / 60.0;
  while (frame(dt)) {
    // The target counts from the end of the last wait: a frame that took 5 ms sleeps about 11.7
    // ms, and one that took longer than 16.667 ms does not sleep.
    auto next = last + kFrame;
    if (SteadyClock::now() < next) std::this_thread::sleep_until(next);
    // Read after the sleep, so the measured step includes it. The step is capped at 0.1 s, so a
    // stall of 2 s moves the game on by only a tenth of a second.
    auto now = SteadyClock::now();
    // The pilot's model of the body counts in frames of 1/60 s: a slow machine plays slower.
    dt = autoplaying() ? 1.0 / 60.0
                       : std::min(0.1, std::chrono::duration<double>(now - last).count());
    last = now;
  }
  Log::info("Window closed");
  return 0;
}

// Returns 2 for an unknown ad placement in the settings, 1 when the player's set-up or the runner
// cannot start, and otherwise what run() returns.
int runDesktop(const AppOptions& options, const Settings& settings) {
  // The player's set-up outlives the runner: queued writes still need their token at shutdown.
  PlayerSetup player;
  std::string error;
  if (!player.open(settings, std::make_shared<CheckoutBridge>(), error)) {
    std::fprintf(stderr, "pobo: %s\n", error.c_str());
    return 1;
  }
  // There may be no notifications object, and then no presenter is connected.
  if (const auto& reminders = player.notifications())
    reminders->setPresenter(DesktopNotificationPresenter::connect(assetsFolder() + "/images"));
  HouseAdSettings ads;
  if (!ads.setFill(settings.adFill)) {
    std::fprintf(stderr, "pobo: ad-fill names an unknown placement: %s\n", settings.adFill.c_str());
    return 2;
  }
  // Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5 s, not 1.
  ads.loadDelay = settings.adLoadDelayMs / 1000.0;
  ads.rewardSeconds = settings.adRewardMs / 1000.0;
  DesktopRunner runner(options, ads);
  if (!runner.start()) {
    std::fprintf(stderr, "pobo: %s\n", runner.error().c_str());
    return 1;
  }
  return runner.run();
}

}  // namespace pobo
