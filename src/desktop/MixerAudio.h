#pragma once
// The desktop's sound channels on SDL2_mixer: AudioSource channels 0 and 1 are effects, 2 is
// music (any channel up to 7 works). Clips are the synthesized sounds of synth::make, made by a
// worker thread that starts with the backend (effects first, then the music), so start-up does
// not wait for them; turned into mixer chunks on first use. An effect played waits for its clip;
// music asked to play before it is made starts when it is (pump(), once a frame), and its
// channel counts as playing meanwhile. Without an audio device (none present, or
// SDL_AUDIODRIVER=dummy refused) the backend stays silent but keeps each channel's state, and
// a clip that does not loop stops playing when its length has passed. Main thread only.
#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/SdlHandles.h"
#include "platform/audio/AudioBackend.h"

namespace pobo {

class MixerAudio : public AudioBackend {
 public:
  MixerAudio();
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  bool hasDevice() const { return open_; }
  static constexpr int kChannels = 8;

  void play(int channel, const std::string& clip, float volume, bool loop) override;
  void pause(int channel) override;
  void resume(int channel) override;
  void stop(int channel) override;
  void setVolume(int channel, float volume) override;
  bool isPlaying(int channel) const override;

  // Length of a clip in milliseconds (0: unknown clip); waits for the clip to be made.
  uint32_t lengthMs(const std::string& clip);
  // Starts the plays that waited for their clip. Once a frame, on the main thread.
  void pump();
  // Every clip made (for tests and the start-up benchmark).
  void waitForClips();

 private:
  struct State {
    std::string clip;
    float volume = 1;
    bool loop = false;
    bool playing = false;
    bool paused = false;
    uint32_t startedAt = 0;  // ms, for silent play
    uint32_t pausedAt = 0;
    uint32_t length = 0;
    bool waiting = false;  // asked to play before its clip was made
  };
  struct Clip {
    ChunkPtr chunk;
    uint32_t lengthMs = 0;
  };
  struct Made {  // what the worker hands over
    std::vector<unsigned char> wav;
    uint32_t lengthMs = 0;
  };
  // wait: block until the worker has made it; otherwise null while it is still being made.
  Clip* clip(const std::string& name, bool wait = true);
  void start(int channel, Clip& c);
  bool valid(int channel) const { return channel >= 0 && channel < kChannels; }

  bool open_ = false;
  bool subsystem_ = false;
  std::map<std::string, Clip> clips_;
  std::map<std::string, bool> reported_;
  State state_[kChannels];
  std::map<std::string, std::shared_future<Made>> made_;  // written before the worker starts
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace pobo
