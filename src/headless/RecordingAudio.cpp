/*
 * Keeps a log of commands and, beside it, the state each channel would be in after them. No time
 * passes here: a clip keeps playing until it is paused, stopped or finished by a call. Clearing
 * the log leaves the channel states alone.
 */
#include "headless/RecordingAudio.h"

namespace pobo {

void RecordingAudio::play(int c, const std::string& clip, float volume, bool loop) {
  events_.push_back({"play", c, clip, volume, loop});
  channels_[c] = {clip, volume, loop, true, false};
}

void RecordingAudio::pause(int c) {
  // A channel that was never played is created here with default values, so its event has an empty
  // clip and volume 1.
  events_.push_back({"pause", c, channels_[c].clip, channels_[c].volume, channels_[c].loop});
  // Only a playing channel becomes paused, so pausing and resuming a stopped one does not start
  // it.
  if (channels_[c].playing) channels_[c].paused = true;
  channels_[c].playing = false;
}

void RecordingAudio::resume(int c) {
  events_.push_back({"resume", c, channels_[c].clip, channels_[c].volume, channels_[c].loop});
  if (channels_[c].paused) channels_[c].playing = true;
  channels_[c].paused = false;
}

void RecordingAudio::stop(int c) {
  events_.push_back({"stop", c, channels_[c].clip, channels_[c].volume, channels_[c].loop});
  channels_[c].playing = false;
  channels_[c].paused = false;
}

void RecordingAudio::setVolume(int c, float volume) {
  events_.push_back({"volume", c, channels_[c].clip, volume, channels_[c].loop});
  channels_[c].volume = volume;
}

bool RecordingAudio::isPlaying(int c) const {
  auto it = channels_.find(c);
  return it != channels_.end() && it->second.playing;
}

std::vector<std::string> RecordingAudio::clipsPlayed() const {
  std::vector<std::string> out;
  for (auto& e : events_)
    if (e.what == "play") out.push_back(e.clip);
  return out;
}

RecordingAudio::Channel RecordingAudio::channel(int c) const {
  auto it = channels_.find(c);
  return it == channels_.end() ? Channel{} : it->second;
}

void RecordingAudio::finish(int c) {
  // Adds no event, since the game did not ask for this.
  channels_[c].playing = false;
}

}  // namespace pobo
