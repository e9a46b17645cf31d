/*
 * Plays named clips on numbered channels and keeps its own record of each channel beside the
 * mixer's. clip() synthesizes a sound once and then serves it from clips_. play, pause, resume,
 * stop and setVolume update state_ first and touch the mixer only if open_ is set. Without a
 * device, isPlaying answers from that record alone, by comparing elapsed time with the clip's
 * length.
 */
#include "desktop/MixerAudio.h"

#include <algorithm>
#include <cmath>

#include "desktop/Synth.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {
constexpr int kRate = 44100;
}

MixerAudio::MixerAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::info(std::string("No audio: ") + SDL_GetError());
    return;
  }
  // Kept apart from open_: the device may still fail to open, and the destructor must then quit
  // the subsystem without closing a mixer.
  subsystem_ = true;
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024) != 0) {
    Log::info(std::string("No audio device, playing silently: ") + Mix_GetError());
    return;
  }
  open_ = true;
  Mix_AllocateChannels(kChannels);
  for (const auto& name : synth::effectNames()) clip(name);  // effects are ready at start-up
}

MixerAudio::~MixerAudio() {
  // Playback stops first because a channel may still be reading a chunk, and the clips go while
  // the mixer is still open.
  if (open_) {
    Mix_HaltChannel(-1);
    clips_.clear();
    Mix_CloseAudio();
  }
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

MixerAudio::Clip* MixerAudio::clip(const std::string& asked) {
  const std::string name = synth::canonical(asked);
  auto it = clips_.find(name);
  if (it != clips_.end()) return &it->second;
  if (!synth::known(name)) {
    if (!reported_[name]) {
      reported_[name] = true;
      Log::error("Unknown sound clip '" + asked + "'");
    }
    return nullptr;
  }
  auto samples = synth::make(name, kRate);
  Clip c;
  c.lengthMs = static_cast<uint32_t>(samples.size() * 1000 / kRate);
  if (open_) {
    auto wav = synth::toWav(samples, kRate);
    // The final 1 makes the mixer close the RWops. The chunk holds its own samples, so wav may go
    // out of scope afterwards.
    c.chunk.reset(Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1));
    if (!c.chunk) Log::error("Cannot load sound " + name + ": " + Mix_GetError());
  }
  // Stored even when no chunk was made, so loading is not retried. Map nodes do not move, so the
  // pointer survives later insertions.
  return &clips_.emplace(name, std::move(c)).first->second;
}

uint32_t MixerAudio::lengthMs(const std::string& name) {
  Clip* c = clip(name);
  return c ? c->lengthMs : 0;
}

void MixerAudio::play(int channel, const std::string& name, float volume, bool loop) {
  if (!valid(channel)) {
    Log::error("No sound channel " + std::to_string(channel));
    return;
  }
  State& s = state_[channel];
  Clip* c = clip(name);
  s = State{name, volume, loop, c != nullptr, false, SDL_GetTicks(), 0, c ? c->lengthMs : 0};
  if (!open_) return;
  Mix_HaltChannel(channel);
  if (!c || !c->chunk) return;
  Mix_Volume(channel,
             static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  if (Mix_PlayChannel(channel, c->chunk.get(), loop ? -1 : 0) < 0)
    Log::error("Cannot play " + name + ": " + Mix_GetError());
}

void MixerAudio::pause(int channel) {
  if (!valid(channel)) return;
  State& s = state_[channel];
  if (s.playing && !s.paused) {
    s.paused = true;
    s.pausedAt = SDL_GetTicks();
  }
  if (open_) Mix_Pause(channel);
}

void MixerAudio::resume(int channel) {
  if (!valid(channel)) return;
  State& s = state_[channel];
  if (s.paused) {
    // Shifts the start by the time spent paused: started at 1000, paused at 1400 and resumed at
    // 2400 gives 2000, so 400 ms still count as played.
    s.startedAt += SDL_GetTicks() - s.pausedAt;
    s.paused = false;
  }
  if (open_) Mix_Resume(channel);
}

void MixerAudio::stop(int channel) {
  if (!valid(channel)) return;
  state_[channel].playing = false;
  state_[channel].paused = false;
  if (open_) Mix_HaltChannel(channel);
}

void MixerAudio::setVolume(int channel, float volume) {
  if (!valid(channel)) return;
  state_[channel].volume = volume;
  if (open_)
    Mix_Volume(channel,
               static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
}

bool MixerAudio::isPlaying(int channel) const {
  if (!valid(channel)) return false;
  const State& s = state_[channel];
  if (!s.playing || s.paused) return false;
  if (open_) return Mix_Playing(channel) != 0 && Mix_Paused(channel) == 0;
  return s.loop || SDL_GetTicks() - s.startedAt < s.length;
}

}  // namespace pobo
