#pragma once
// The game's sounds, made in code at start-up (no audio files): the eleven effects named as
// the game's clip fields ("bounceClip" ... "spinEndClip") and four music loops "m1".."m4".
// Pure functions of the name and sample rate, so tests can look at the samples.
#include <string>
#include <vector>

namespace pobo::synth {

const std::vector<std::string>& effectNames();
const std::vector<std::string>& musicNames();
bool known(const std::string& name);
// The table's clip name for a name or its short form ("bounce" -> "bounceClip",
// "spin_end" -> "spinEndClip"); other names come back unchanged.
std::string canonical(const std::string& name);

// Mono samples in [-1, 1] at rate Hz; empty for an unknown name. "spinClip" and the music
// tracks loop seamlessly.
std::vector<float> make(const std::string& name, int rate = 44100);

// A 16-bit mono PCM WAV file holding the samples.
std::vector<unsigned char> toWav(const std::vector<float>& samples, int rate);

}  // namespace pobo::synth
