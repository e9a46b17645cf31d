/*
 * Checks the generated sounds first as plain sample vectors (names, length, loudness,
 * repeatability, WAV bytes), then plays clips through MixerAudio. The synth tests compare returned
 * values and share no state. Each mixer test builds its own MixerAudio, starts clips by channel
 * number and name, and judges the outcome by isPlaying, clip lengths and the captured log. Two of
 * them spend real time waiting for a clip to end or to be made.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "desktop/MixerAudio.h"
#include "desktop/Synth.h"
#include "platform/log/Log.h"

namespace pobo {
namespace {

// Largest absolute sample, and 0 for an empty vector, so a silent or empty clip fails the lower
// bounds below.
float peak(const std::vector<float>& s) {
  float p = 0;
  for (float x : s) p = std::max(p, std::fabs(x));
  return p;
}

TEST(Synth, EveryClipOfTheSoundTableIsMade) {
  const std::vector<std::string> table = {"bounceClip", "breakClip",   "dieClip",    "lifeClip",
                                          "cashClip",   "cachingClip", "gemClip",    "reviveClip",
                                          "buttonClip", "spinClip",    "spinEndClip"};
  EXPECT_EQ(synth::effectNames(), table);
  for (auto& name : table) {
    auto s = synth::make(name, 22050);
    // Integer division gives 1102, so a clip needs at least 1103 samples; the upper bound of 44100
    // is two seconds at this rate.
    EXPECT_GT(s.size(), 22050u / 20) << name;  // longer than 50 ms
    EXPECT_LT(s.size(), 22050u * 2) << name;   // effects are short
    EXPECT_GT(peak(s), 0.1f) << name;
    EXPECT_LE(peak(s), 1.0f) << name;
  }
}

TEST(Synth, FourMusicTracksThatDiffer) {
  ASSERT_EQ(synth::musicNames(), (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
  std::vector<std::vector<float>> tracks;
  for (auto& m : synth::musicNames()) {
    auto s = synth::make(m, 8000);
    EXPECT_GT(s.size(), 8000u * 8) << m;  // a loop of several seconds
    EXPECT_GT(peak(s), 0.2f) << m;
    EXPECT_LE(peak(s), 1.0f) << m;
    tracks.push_back(std::move(s));
  }
  for (size_t i = 0; i < tracks.size(); ++i)
    for (size_t j = i + 1; j < tracks.size(); ++j) EXPECT_NE(tracks[i], tracks[j]);
}

TEST(Synth, ShortNamesOfTheClipsAreTheSameSounds) {
  const std::pair<const char*, const char*> pairs[] = {
      {"bounce", "bounceClip"}, {"break", "breakClip"},     {"die", "dieClip"},
      {"life", "lifeClip"},     {"cash", "cashClip"},       {"caching", "cachingClip"},
      {"gem", "gemClip"},       {"revive", "reviveClip"},   {"button", "buttonClip"},
      {"spin", "spinClip"},     {"spin_end", "spinEndClip"}};
  for (auto& [shortName, clip] : pairs) {
    EXPECT_TRUE(synth::known(shortName)) << shortName;
    EXPECT_EQ(synth::make(shortName, 8000), synth::make(clip, 8000)) << shortName;
  }
}

TEST(Synth, SameNameSameSamples) {
  EXPECT_EQ(synth::make("breakClip", 11025), synth::make("breakClip", 11025));
  EXPECT_TRUE(synth::make("nope").empty());
  EXPECT_FALSE(synth::known("nope"));
}

TEST(Synth, TheSpinLoopHasNoClickAtItsSeam) {
  auto s = synth::make("spinClip", 44100);
  ASSERT_EQ(s.size(), 44100u);  // exactly one second
  // In a loop the first sample follows the last, so a large jump between them would be heard as a
  // click.
  EXPECT_LT(std::fabs(s.back() - s.front()), 0.05f);
}

TEST(Synth, WavHeaderDescribesMono16Bit) {
  auto wav = synth::toWav({0.0f, 1.0f, -1.0f}, 22050);
  // A 44-byte header, then three samples of two bytes each.
  ASSERT_EQ(wav.size(), 44u + 6u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
  EXPECT_EQ(wav[22], 1);                     // mono
  // The field is little-endian: 22050 is 0x5622, stored as 0x22 then 0x56. Two bytes are enough to
  // read a rate below 65536.
  EXPECT_EQ(wav[24] | wav[25] << 8, 22050);  // rate
  EXPECT_EQ(wav[34], 16);                    // bits
  // Samples start at byte 44, so 1.0 sits at 46 and -1.0 at 48. The cast matters for the negative
  // one: its bytes join to 32769, which becomes -32767 as int16_t.
  EXPECT_EQ(static_cast<int16_t>(wav[46] | wav[47] << 8), 32767);
  EXPECT_EQ(static_cast<int16_t>(wav[48] | wav[49] << 8), -32767);
}

// SDL_AUDIODRIVER=dummy in the tests: the device may open or not; both must behave.
TEST(MixerAudio, ChannelsPlayPauseResumeAndStop) {
  MixerAudio audio;
  audio.play(2, "m1", 0.5f, true);
  EXPECT_TRUE(audio.isPlaying(2));
  audio.pause(2);
  EXPECT_FALSE(audio.isPlaying(2));
  audio.resume(2);
  EXPECT_TRUE(audio.isPlaying(2));
  audio.play(0, "buttonClip", 1.0f, false);
  EXPECT_TRUE(audio.isPlaying(0));
  EXPECT_TRUE(audio.isPlaying(2));  // effects do not touch the music channel
  audio.stop(2);
  EXPECT_FALSE(audio.isPlaying(2));
  audio.resume(2);  // a stopped channel does not come back
  EXPECT_FALSE(audio.isPlaying(2));
}

TEST(MixerAudio, AShortClipEndsByItself) {
  MixerAudio audio;
  audio.play(1, "buttonClip", 1.0f, false);
  uint32_t len = audio.lengthMs("buttonClip");
  ASSERT_GT(len, 0u);
  // The extra 250 ms allows for playback ending a little later than the clip's own length.
  SDL_Delay(len + 250);
  EXPECT_FALSE(audio.isPlaying(1));
  audio.play(1, "spinClip", 1.0f, true);  // looping keeps going
  SDL_Delay(audio.lengthMs("spinClip") + 250);
  EXPECT_TRUE(audio.isPlaying(1));
}

TEST(MixerAudio, MusicAskedBeforeItIsMadeStartsWhenMadeUnlessStopped) {
  MixerAudio audio;
  audio.play(2, "m1", 0.5f, true);  // the worker makes the effects first, then m1, m2, ...
  audio.play(3, "m2", 0.5f, true);
  EXPECT_TRUE(audio.isPlaying(2));  // counts as playing while it is made
  audio.stop(3);
  EXPECT_GT(audio.lengthMs("m2"), 1000u);  // waits for m2, so m1 is made too
  // Channel 2 must carry on from waiting to made, while channel 3 was stopped during the wait and
  // must stay silent.
  audio.pump();
  EXPECT_TRUE(audio.isPlaying(2));
  EXPECT_FALSE(audio.isPlaying(3)) << "a stopped play does not start when its clip is made";
  audio.pause(2);
  EXPECT_FALSE(audio.isPlaying(2));
}

TEST(MixerAudio, UnknownClipsAndChannelsAreErrorsNotCrashes) {
  // Declared before the mixer, so it captures from the mixer's construction on and is destroyed
  // after it.
  LogCapture log;
  MixerAudio audio;
  audio.play(0, "noSuchClip", 1.0f, false);
  audio.play(0, "noSuchClip", 1.0f, false);
  EXPECT_FALSE(audio.isPlaying(0));
  EXPECT_EQ(log.count("Unknown sound clip 'noSuchClip'"), 1);  // said once
  audio.play(42, "buttonClip", 1.0f, false);
  EXPECT_FALSE(audio.isPlaying(42));
  EXPECT_TRUE(log.anyContains("No sound channel 42"));
}

}  // namespace
}  // namespace pobo
