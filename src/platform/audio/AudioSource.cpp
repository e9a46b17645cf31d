/*
 * Turns a source's settings into commands for the current engine's audio backend. The backend is
 * looked up on each call, so with no engine or no backend the commands do nothing and isPlaying()
 * is false.
 */
#include "platform/audio/AudioSource.h"

#include "platform/Engine.h"
#include "platform/audio/AudioBackend.h"
#include "platform/scene/ComponentConfig.h"

namespace pobo {
namespace {
AudioBackend* backend() {
  Engine* e = Engine::current();
  return e ? e->audio() : nullptr;
}
}  // namespace

void AudioSource::setVolume(float v) {
  volume_ = v;
  if (auto* b = backend()) b->setVolume(channel, v);
}

void AudioSource::play() {
  if (auto* b = backend()) b->play(channel, clip, volume_, loop);
}

void AudioSource::pause() {
  if (auto* b = backend()) b->pause(channel);
}

void AudioSource::unPause() {
  if (auto* b = backend()) b->resume(channel);
}

void AudioSource::stop() {
  if (auto* b = backend()) b->stop(channel);
}

bool AudioSource::isPlaying() const {
  auto* b = backend();
  return b && b->isPlaying(channel);
}

// Only stores the values; the backend is told of them at the next play().
void AudioSource::configure(const ComponentConfig& cfg) {
  clip = cfg.text("clip", clip);
  loop = cfg.flag("loop", loop);
  channel = cfg.integer("channel", channel);
  volume_ = cfg.number("volume", volume_);
}

}  // namespace pobo
