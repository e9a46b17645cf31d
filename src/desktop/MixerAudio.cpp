/*
 * Plays synthesized clips on mixer channels and keeps its own state per channel, so playback can
 * be followed without a device too. The worker hands each clip over through a shared future;
 * clip() takes it from there, builds the chunk on the calling thread and caches it. play() starts
 * a clip that is ready or marks the channel as waiting, and pump() starts the waiting ones later.
 * The destructor stops the worker before it takes the mixer down.
 */
#include "desktop/MixerAudio.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "desktop/Synth.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {
constexpr int kRate = 44100;
}

MixerAudio::MixerAudio() {
  // The sounds are made off the start path: effects first (a button may be pressed at once),
  // then the music. Every future exists before the worker runs; it only fulfils them.
  std::vector<std::pair<std::string, std::promise<Made>>> jobs;
  for (const auto* names : {&synth::effectNames(), &synth::musicNames()})
    for (const auto& name : *names) {
      jobs.emplace_back(name, std::promise<Made>());
      made_[name] = jobs.back().second.get_future().share();
    }
  worker_ = std::thread([this, jobs = std::move(jobs)]() mutable {
    for (auto& [name, promise] : jobs) {
      // Checked between clips, so the destructor's join waits at most for the one being made.
      if (stopping_) return;
      auto samples = synth::make(name, kRate);
      Made m;
      // For example, 66150 samples at 44100 per second give 1500 ms.
      m.lengthMs = static_cast<uint32_t>(samples.size() * 1000 / kRate);
      m.wav = synth::toWav(samples, kRate);
      promise.set_value(std::move(m));
    }
  });
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::info(std::string("No audio: ") + SDL_GetError());
    return;
  }
  subsystem_ = true;
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024) != 0) {
    Log::info(std::string("No audio device, playing silently: ") + Mix_GetError());
    return;
  }
  open_ = true;
  Mix_AllocateChannels(kChannels);
}

MixerAudio::~MixerAudio() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
  if (open_) {
    Mix_HaltChannel(-1);
    // The chunks must be freed while the mixer is still open, and after the channels that may be
    // playing them are halted.
    clips_.clear();
    Mix_CloseAudio();
  }
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

MixerAudio::Clip* MixerAudio::clip(const std::string& asked, bool wait) {
  const std::string name = synth::canonical(asked);
  auto it = clips_.find(name);
  if (it != clips_.end()) return &it->second;
  auto made = made_.find(name);
  if (!synth::known(name) || made == made_.end()) {
    if (!reported_[name]) {
      reported_[name] = true;
      Log::error("Unknown sound clip '" + asked + "'");
    }
    return nullptr;
  }
  if (!wait && made->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return nullptr;
  const Made& m = made->second.get();
  Clip c;
  c.lengthMs = m.lengthMs;
  if (open_) {
    c.chunk.reset(
        Mix_LoadWAV_RW(SDL_RWFromConstMem(m.wav.data(), static_cast<int>(m.wav.size())), 1));
    if (!c.chunk) Log::error("Cannot load sound " + name + ": " + Mix_GetError());
  }
  // Map nodes do not move, so the returned pointer stays good when more clips are added. A clip
  // whose chunk failed to load is kept too and still has its length.
  return &clips_.emplace(name, std::move(c)).first->second;
}

void MixerAudio::waitForClips() {
  for (auto& [name, f] : made_) f.wait();
}

void MixerAudio::start(int channel, Clip& c) {
  State& s = state_[channel];
  s.length = c.lengthMs;
  s.startedAt = SDL_GetTicks();
  if (!open_) return;
  Mix_HaltChannel(channel);
  if (!c.chunk) return;
  // The mixer takes the volume as an integer from 0 to 128, so 0.5 becomes 64.
  Mix_Volume(channel,
             static_cast<int>(std::lround(std::clamp(s.volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  if (Mix_PlayChannel(channel, c.chunk.get(), s.loop ? -1 : 0) < 0)
    Log::error("Cannot play " + s.clip + ": " + Mix_GetError());
  // pause() may have come while the clip was still being made; the sound then begins held.
  if (s.paused) Mix_Pause(channel);
}

void MixerAudio::pump() {
  for (int ch = 0; ch < kChannels; ++ch) {
    State& s = state_[ch];
    if (!s.waiting || !s.playing) continue;
    if (Clip* c = clip(s.clip, false)) {
      s.waiting = false;
      start(ch, *c);
    }
  }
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
  // Effects are made first and are short: a play waits for its effect. Music may still be on
  // its way; it starts when made.
  const bool effect = std::find(synth::effectNames().begin(), synth::effectNames().end(),
                                synth::canonical(name)) != synth::effectNames().end();
  Clip* c = clip(name, effect);
  const bool known = c || made_.count(synth::canonical(name));
  if (!c && !known) clip(name);  // reports the unknown name once
  // An unknown name leaves the channel not playing. A known clip still being made counts as
  // playing with waiting set, which is what pump() looks for.
  s = State{name, volume, loop, known, false, SDL_GetTicks(), 0, c ? c->lengthMs : 0, !c && known};
  if (open_) Mix_HaltChannel(channel);
  if (c) start(channel, *c);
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
    // Moves the start by the time spent paused: started at 1000, paused at 1400 and resumed at
    // 2000 gives 1600, so 400 ms still count as played.
    s.startedAt += SDL_GetTicks() - s.pausedAt;
    s.paused = false;
  }
  if (open_) Mix_Resume(channel);
}

void MixerAudio::stop(int channel) {
  if (!valid(channel)) return;
  state_[channel].playing = false;
  state_[channel].paused = false;
  state_[channel].waiting = false;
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
  // Answered before asking the mixer, whose channel stays halted until the clip is started.
  if (s.waiting) return true;
  if (open_) return Mix_Playing(channel) != 0 && Mix_Paused(channel) == 0;
  return s.loop || SDL_GetTicks() - s.startedAt < s.length;
}

}  // namespace pobo
