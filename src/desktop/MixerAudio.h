#pragma once
// The desktop's sound channels on SDL2_mixer: AudioSource channels 0 and 1 are effects, 2 is
// music (any channel up to 7 works). Clips are the synthesized sounds of synth::make, turned
// into mixer chunks on first use. Without an audio device (none present, or
// SDL_AUDIODRIVER=dummy refused) the backend stays silent but keeps each channel's state, and
// a clip that does not loop stops playing when its length has passed. Main thread only.
#include <map>
#include <string>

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

  // Length of a clip in milliseconds (0: unknown clip).
  uint32_t lengthMs(const std::string& clip);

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
  };
  struct Clip {
    ChunkPtr chunk;
    uint32_t lengthMs = 0;
  };
  Clip* clip(const std::string& name);
  bool valid(int channel) const { return channel >= 0 && channel < kChannels; }

  bool open_ = false;
  bool subsystem_ = false;
  std::map<std::string, Clip> clips_;
  std::map<std::string, bool> reported_;
  State state_[kChannels];
};

}  // namespace pobo
