#pragma once
// Where AudioSource sends its commands. Clips are named by resource name; channel is the
// source's channel number (0 and 1 effects, 2 music on the desktop). Main thread only.
#include <string>

namespace pobo {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void play(int channel, const std::string& clip, float volume, bool loop) = 0;
  virtual void pause(int channel) = 0;
  virtual void resume(int channel) = 0;
  virtual void stop(int channel) = 0;
  virtual void setVolume(int channel, float volume) = 0;
  virtual bool isPlaying(int channel) const = 0;
};

}  // namespace pobo
