#pragma once
// pobo in a window: the SDL window, the frame loop and every desktop backend wired to the
// engine. start() builds everything and loads the scene; frame() runs one frame (events,
// input, engine frame, drawing, captures, present). Tests drive it frame by frame in-process.
// With --autoplay the autopilot plays one game in it: its finger goes in as mouse events.
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppOptions.h"
#include "headless/Playfield.h"
#include "platform/scene/Vec.h"
#include "platform/services/HouseAds.h"

namespace pobo {

class Engine;
class ToastOverlay;
class ImageCache;
class FontChain;
class Renderer;
class DesktopInput;
class Autoplay;

class DesktopRunner : public Playfield {
 public:
  explicit DesktopRunner(AppOptions options, HouseAdSettings ads = {});
  ~DesktopRunner() override;
  DesktopRunner(const DesktopRunner&) = delete;
  DesktopRunner& operator=(const DesktopRunner&) = delete;

  // False with error() set when there is no display, a font or picture is missing, or the
  // scene does not load. noDisplay() tells the first case apart.
  bool start();
  const std::string& error() const { return error_; }
  bool noDisplay() const { return noDisplay_; }

  // One frame of dt seconds; false once the game should end (window closed, quit). With
  // --autoplay the pilot steers before it and looks at the stage after it.
  bool frame(double dt);
  // The whole loop: 60 frames a second at most, or --frames N then --screenshot FILE.
  // Returns the process exit code.
  int run();
  // Writes the last drawn frame to a PNG file.
  bool saveScreenshot(const std::string& path);

  Engine& engine() override;
  // The playfield: one frame of 1/60 s without the built-in pilot, and a finger that goes in
  // as the left mouse button (pressed, dragged, released) at the window point of a game pixel.
  bool advance() override;
  void touchDown(float x, float y) override;
  void touchMove(float x, float y) override;
  void touchUp() override;
  // --autoplay: the pilot is still playing its game.
  bool autoplaying() const;
  ToastOverlay& toasts();
  ImageCache& images();
  FontChain& fonts();
  Renderer& renderer();
  HouseAds& ads();
  DesktopInput& input();

 private:
  static bool startPlaying(Engine& engine, const AppOptions& options);
  bool frameOnce(double dt);
  void pushMouse(uint32_t type, float x, float y);
  // The pilot's game is over (or its time is up): the finger lifts, the summary is printed.
  void landPilot();
  // --show-ad: the game asks for the ad once it has loaded.
  void showAdWhenLoaded();
  struct Parts;
  AppOptions options_;
  HouseAdSettings adSettings_;
  std::unique_ptr<Parts> parts_;
  std::string error_;
  bool noDisplay_ = false;
  std::unique_ptr<Autoplay> pilot_;
  bool fingerDown_ = false;
  Vec2 fingerAt_{};
};

class Settings;

// main()'s entry for the windowed game; the cloud services come from the settings.
int runDesktop(const AppOptions& options, const Settings& settings);

}  // namespace pobo
