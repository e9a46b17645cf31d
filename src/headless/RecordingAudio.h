#pragma once
// Audio backend for tests: remembers every command and what each channel is playing.
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace pobo {

class RecordingAudio : public AudioBackend {
 public:
  struct Event {
    std::string what;  // "play", "pause", "resume", "stop", "volume"
    int channel;
    std::string clip;
    float volume;
    bool loop;
  };
  struct Channel {
    std::string clip;
    float volume = 1;
    bool loop = false;
    bool playing = false;
    bool paused = false;
  };

  void play(int channel, const std::string& clip, float volume, bool loop) override;
  void pause(int channel) override;
  void resume(int channel) override;
  void stop(int channel) override;
  void setVolume(int channel, float volume) override;
  bool isPlaying(int channel) const override;

  const std::vector<Event>& events() const { return events_; }
  std::vector<std::string> clipsPlayed() const;
  Channel channel(int c) const;
  void clear() { events_.clear(); }
  // A clip that does not loop ends when the test says so.
  void finish(int channel);

 private:
  std::vector<Event> events_;
  std::map<int, Channel> channels_;
};

}  // namespace pobo
