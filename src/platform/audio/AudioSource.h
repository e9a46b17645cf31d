#pragma once
// A sound channel in the scene: a clip by name, volume, loop, play from the start, pause,
// resume. Commands go to the engine's audio backend (none: silently ignored).
#include <string>

#include "platform/scene/Component.h"

namespace pobo {

class AudioSource : public Behaviour<AudioSource> {
 public:
  std::string clip;
  bool loop = false;
  int channel = 0;

  float volume() const { return volume_; }
  void setVolume(float v);
  void play();  // from the start
  void pause();
  void unPause();
  void stop();
  bool isPlaying() const;

  void configure(const ComponentConfig& cfg) override;

 private:
  float volume_ = 1.0f;
};

}  // namespace pobo
