/*
 * Turns a sound name into float samples by adding simple tones into a silent buffer. make resolves
 * the name, then music builds a track from a table of chords and melody steps, or effect runs a
 * fixed recipe of tones; both mix through add and end in finish, which bounds the sum. A fresh
 * noise source per sound makes the same name and rate give the same samples. toWav is a separate
 * last step that packs samples into a file image in memory.
 */
#include "desktop/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pobo::synth {
namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Wave { Sine, Square, Triangle, Saw, Noise };

struct Buf {
  std::vector<float> s;
  int rate;
  Buf(double seconds, int r) : s(static_cast<size_t>(seconds * r), 0.0f), rate(r) {}
};

// A tiny deterministic noise source, so every run sounds the same.
struct Noise {
  uint32_t state = 0x9E3779B9u;
  // These shifts never turn a non-zero state into zero, so the seed must stay non-zero. Dividing
  // by 2^31 maps the state to 0..2 and the subtraction centres it: state 2^30 gives -0.5.
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
  }
};

float wave(Wave w, double phase, Noise& n, double duty = 0.5) {
  // The whole part of the phase is dropped, so callers may let it grow: 2.25 becomes 0.25, where
  // the sine is 1 and the triangle crosses 0.
  double p = phase - std::floor(phase);
  switch (w) {
    case Wave::Sine:
      return static_cast<float>(std::sin(2 * kPi * p));
    case Wave::Square:
      return p < duty ? 0.8f : -0.8f;
    case Wave::Triangle:
      return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
    case Wave::Saw:
      return static_cast<float>(2 * p - 1) * 0.7f;
    case Wave::Noise:
      return n.next();
  }
  return 0;
}

// The recipes below fill this by position, so reordering or inserting a field changes the sounds.
// Leaving off the last fields keeps their defaults.
struct Tone {
  double start = 0;           // seconds
  double length = 0.1;        // seconds
  double f0 = 440, f1 = 440;  // pitch glides from f0 to f1 (exponentially)
  Wave w = Wave::Sine;
  float volume = 0.5f;
  double attack = 0.004;
  double decay = 8;  // exponential decay rate per second (0: flat, then release)
  double duty = 0.5;
  double vibrato = 0;  // depth in semitones, at 6 Hz
};

// Tones are summed into the buffer, so they may overlap; what reaches past its end is dropped.
// start must not be negative, and f0 must not be 0 because the glide divides by it. Noise tones
// pass 1 for both pitches, since wave ignores the phase for them.
void add(Buf& b, const Tone& t, Noise& noise) {
  size_t from = static_cast<size_t>(t.start * b.rate);
  size_t n = static_cast<size_t>(t.length * b.rate);
  double phase = 0;
  // A short tone releases over a quarter of its length: a 0.03 s tick fades during its last 0.0075
  // s.
  double release = std::min(0.02, t.length / 4);
  for (size_t i = 0; i < n && from + i < b.s.size(); ++i) {
    double time = static_cast<double>(i) / b.rate;
    double k = t.length > 0 ? time / t.length : 0;
    // Equal times multiply the pitch by equal ratios: halfway from 220 to 880 Hz is 440, not 550.
    double f = t.f0 * std::pow(t.f1 / t.f0, k);
    if (t.vibrato > 0) f *= std::pow(2.0, t.vibrato * std::sin(2 * kPi * 6 * time) / 12);
    // Summed sample by sample, because f * time would give the wrong pitch while f is changing.
    phase += f / b.rate;
    // The decay starts from 1 where the attack ends, so the two join without a step; an attack of
    // 0 skips the division.
    double env = time < t.attack ? time / t.attack : std::exp(-t.decay * (time - t.attack));
    double tail = t.length - time;
    if (tail < release) env *= tail / release;
    b.s[from + i] += static_cast<float>(env * t.volume) * wave(t.w, phase, noise, t.duty);
  }
}

double note(int semitonesFromA4) {
  return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// Soft limit and a short fade at both ends (no clicks).
std::vector<float> finish(Buf& b, bool loops) {
  // tanh keeps the sum of overlapping tones within -1 and 1 while quiet samples stay nearly
  // proportional: 0.1 becomes about 0.119, 2 about 0.984.
  for (auto& x : b.s) x = static_cast<float>(std::tanh(x * 1.2));
  if (!loops) {
    // At 44100 Hz this is 220 samples, or a quarter of a very short buffer. i counts back from the
    // end, so the last sample becomes 0. Loops skip this, since the dip would be heard on each
    // pass.
    size_t fade = std::min<size_t>(b.s.size() / 4, static_cast<size_t>(b.rate / 200));
    for (size_t i = 0; i < fade; ++i) b.s[b.s.size() - 1 - i] *= static_cast<float>(i) / fade;
  }
  return std::move(b.s);
}

// Each buffer reaches at least to the end of its last tone, or add would cut it short: lifeClip's
// fourth note ends at 3 * 0.08 + 0.3 = 0.54 s in a 0.55 s buffer.
std::vector<float> effect(const std::string& name, int rate) {
  Noise n;
  if (name == "bounceClip") {  // a springy boing
    Buf b(0.22, rate);
    add(b, {0, 0.2, 220, 520, Wave::Sine, 0.7f, 0.003, 14}, n);
    add(b, {0, 0.12, 440, 1040, Wave::Triangle, 0.25f, 0.003, 20}, n);
    return finish(b, false);
  }
  if (name == "breakClip") {  // a crunchy crack
    Buf b(0.4, rate);
    add(b, {0, 0.35, 1, 1, Wave::Noise, 0.6f, 0.001, 12}, n);
    add(b, {0, 0.25, 160, 60, Wave::Square, 0.35f, 0.001, 14, 0.3}, n);
    add(b, {0.06, 0.2, 1, 1, Wave::Noise, 0.35f, 0.001, 20}, n);
    return finish(b, false);
  }
  if (name == "dieClip") {  // a sad wobbling fall
    Buf b(0.8, rate);
    add(b, {0, 0.75, 660, 110, Wave::Square, 0.45f, 0.005, 2.5, 0.5, 0.6}, n);
    add(b, {0, 0.3, 1, 1, Wave::Noise, 0.2f, 0.001, 14}, n);
    return finish(b, false);
  }
  if (name == "lifeClip") {  // a happy rising arpeggio
    Buf b(0.55, rate);
    int steps[] = {3, 7, 10, 15};  // C E G C
    for (int i = 0; i < 4; ++i)
      add(b, {i * 0.08, 0.3, note(steps[i]), note(steps[i]), Wave::Triangle, 0.5f, 0.003, 7}, n);
    return finish(b, false);
  }
  if (name == "cashClip") {  // a coin: two bright pings
    Buf b(0.45, rate);
    add(b, {0, 0.09, note(14), note(14), Wave::Square, 0.35f, 0.002, 10, 0.25}, n);
    add(b, {0.08, 0.35, note(19), note(19), Wave::Square, 0.35f, 0.002, 8, 0.25}, n);
    return finish(b, false);
  }
  if (name == "cachingClip") {  // a till: rattle then bell
    Buf b(0.7, rate);
    for (int i = 0; i < 5; ++i) add(b, {i * 0.035, 0.03, 1, 1, Wave::Noise, 0.3f, 0.001, 60}, n);
    add(b, {0.18, 0.5, note(24), note(24), Wave::Sine, 0.5f, 0.002, 6}, n);
    add(b, {0.18, 0.5, note(31), note(31), Wave::Sine, 0.25f, 0.002, 7}, n);
    return finish(b, false);
  }
  if (name == "gemClip") {  // a sparkle
    Buf b(0.5, rate);
    int steps[] = {15, 22, 27, 34};
    for (int i = 0; i < 4; ++i)
      add(b, {i * 0.05, 0.28, note(steps[i]), note(steps[i]), Wave::Sine, 0.45f, 0.002, 9}, n);
    add(b, {0, 0.4, 1, 1, Wave::Noise, 0.05f, 0.01, 8}, n);
    return finish(b, false);
  }
  if (name == "reviveClip") {  // a rising shimmer
    Buf b(1.0, rate);
    add(b, {0, 0.9, note(-9), note(15), Wave::Saw, 0.35f, 0.05, 1.5, 0.5, 0.3}, n);
    add(b, {0, 0.9, note(-5), note(19), Wave::Triangle, 0.3f, 0.05, 1.5}, n);
    add(b, {0.6, 0.4, note(27), note(27), Wave::Sine, 0.3f, 0.005, 6}, n);
    return finish(b, false);
  }
  if (name == "buttonClip") {  // a soft pop
    Buf b(0.09, rate);
    add(b, {0, 0.08, 900, 500, Wave::Sine, 0.6f, 0.001, 40}, n);
    add(b, {0, 0.015, 1, 1, Wave::Noise, 0.15f, 0.0005, 150}, n);
    return finish(b, false);
  }
  if (name == "spinClip") {  // a ratchet ticking, exactly one second so it loops
    Buf b(1.0, rate);
    // The last tick ends at 11/12 + 0.03, about 0.947 s, so the buffer closes in silence and has
    // no tail to wrap.
    for (int i = 0; i < 12; ++i) {
      add(b, {i / 12.0, 0.03, 1800, 1200, Wave::Square, 0.25f, 0.0005, 90, 0.3}, n);
      add(b, {i / 12.0, 0.02, 1, 1, Wave::Noise, 0.15f, 0.0005, 120}, n);
    }
    return finish(b, true);
  }
  if (name == "spinEndClip") {  // a little fanfare
    Buf b(0.9, rate);
    add(b, {0, 0.12, note(3), note(3), Wave::Square, 0.3f, 0.003, 6, 0.25}, n);
    add(b, {0.12, 0.12, note(7), note(7), Wave::Square, 0.3f, 0.003, 6, 0.25}, n);
    for (int s : {3, 7, 10, 15})
      add(b, {0.24, 0.6, note(s), note(s), Wave::Triangle, 0.25f, 0.004, 3.5}, n);
    return finish(b, false);
  }
  return {};
}

// melody holds eight eighths for each of the four bars in chords, so entries 8 to 15 sound over
// chords[1].
struct Track {
  double bpm;
  int key;  // tonic, semitones from A4
  bool minor;
  int chords[4];   // scale degrees (0-based) of the bar chords, repeated
  int melody[32];  // scale steps from the tonic per eighth note; 99 = rest
  Wave lead;
  double leadDuty;
};

// The order must match musicNames: make uses a name's position there as the index here.
const Track kTracks[4] = {
    // m1: bright and bouncy, C major
    {140,
     3,
     false,
     {0, 4, 5, 3},
     {7, 99, 9, 7, 4, 99, 4, 5, 6, 99, 8, 6, 4, 99, 99, 99,
      5, 99, 7, 5, 2, 99, 4, 5, 3, 4,  5, 6, 7, 99, 99, 99},
     Wave::Square,
     0.25},
    // m2: cheerful run, F major
    {150,
     -4,
     false,
     {0, 5, 3, 4},
     {4, 5, 7, 99, 7, 8, 9, 99, 8, 7,  5, 99, 4, 99, 2,  99,
      3, 4, 5, 99, 5, 4, 3, 99, 4, 99, 6, 5,  4, 99, 99, 99},
     Wave::Triangle,
     0.5},
    // m3: dreamy night sky, A minor
    {128,
     0,
     true,
     {0, 5, 2, 6},
     {7, 99, 6, 7, 9, 99, 7, 99, 5, 99, 4, 5, 7, 99, 99, 99,
      4, 99, 5, 4, 2, 99, 4, 99, 6, 5,  4, 3, 4, 99, 99, 99},
     Wave::Square,
     0.5},
    // m4: quick candy rush, D major
    {160,
     5,
     false,
     {0, 5, 3, 4},
     {0, 2, 4, 7,  4, 2, 4, 99, 5, 4, 2, 99, 1, 2,  4, 99,
      7, 6, 4, 99, 6, 4, 2, 99, 3, 4, 5, 6,  7, 99, 7, 99},
     Wave::Square,
     0.125},
};

int scaleStep(const Track& t, int step) {
  static const int major[7] = {0, 2, 4, 5, 7, 9, 11};
  static const int minor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int* s = t.minor ? minor : major;
  // Rounds down, so idx stays in 0..6 below the tonic too: step -1 gives octave -1 and index 6, in
  // major -12 + 11 = -1 semitone. Step 9 gives octave 1 and index 2, which is 16.
  int oct = step >= 0 ? step / 7 : -((-step + 6) / 7);
  int idx = step - oct * 7;
  return oct * 12 + s[idx];
}

std::vector<float> music(int index, int rate) {
  const Track& t = kTracks[index];
  // An eighth is half a beat: at 140 bpm about 0.214 s, so the 64 eighths last about 13.71 s.
  double eighth = 30.0 / t.bpm;
  const int bars = 8;
  double length = bars * 8 * eighth;
  Buf b(length + 1.0, rate);
  Noise n;
  for (int bar = 0; bar < bars; ++bar) {
    int chord = t.chords[bar % 4];
    double barStart = bar * 8 * eighth;
    // bass: root on beats, fifth on offbeats
    for (int e = 0; e < 8; ++e) {
      int deg = (e % 2 == 0) ? chord : chord + 4;
      double f = note(t.key - 24 + scaleStep(t, deg));
      add(b, {barStart + e * eighth, eighth * 0.9, f, f, Wave::Triangle, 0.42f, 0.004, 3}, n);
    }
    // chord stabs on the offbeats
    for (int e = 1; e < 8; e += 2)
      for (int k : {0, 2, 4}) {
        // Taking every other scale step builds a triad: chord 4 in major uses steps 4, 6 and 8,
        // which are 7, 11 and 14 semitones.
        double f = note(t.key - 12 + scaleStep(t, chord + k));
        add(b, {barStart + e * eighth, eighth * 0.7, f, f, Wave::Square, 0.06f, 0.004, 9, 0.5}, n);
      }
    // melody: phrase of four bars, the second time an octave up in its last bar
    for (int e = 0; e < 8; ++e) {
      int m = t.melody[(bar % 4) * 8 + e];
      if (m == 99) continue;
      int lift = (bar >= 4 && bar % 4 == 3) ? 7 : 0;
      // A note holds through the rests after it, up to three eighths and not past the bar line. In
      // m1's second bar the 4 at e = 4 is followed by three rests and sounds for 3 * 0.95 eighths.
      int len = 1;
      while (e + len < 8 && t.melody[(bar % 4) * 8 + e + len] == 99 && len < 3) ++len;
      double f = note(t.key + scaleStep(t, m + lift));
      add(b,
          {barStart + e * eighth, eighth * len * 0.95, f, f, t.lead, 0.2f, 0.006, 2.2, t.leadDuty,
           0.12},
          n);
    }
    // drums: kick on 1 and 3, snare on 2 and 4, hats on eighths
    for (int beat = 0; beat < 4; ++beat) {
      double at = barStart + beat * 2 * eighth;
      if (beat % 2 == 0)
        add(b, {at, 0.16, 140, 45, Wave::Sine, 0.6f, 0.002, 18}, n);
      else {
        add(b, {at, 0.14, 1, 1, Wave::Noise, 0.22f, 0.001, 22}, n);
        add(b, {at, 0.08, 220, 160, Wave::Triangle, 0.2f, 0.001, 25}, n);
      }
    }
    for (int e = 0; e < 8; ++e)
      add(b, {barStart + e * eighth, 0.03, 1, 1, Wave::Noise, e % 2 ? 0.06f : 0.09f, 0.0005, 90},
          n);
  }
  // A note ringing past the end would click at the loop point: fold the tail into the start.
  size_t loopLength = static_cast<size_t>(length * rate);
  // The tail must not be longer than the loop; it is one second, against 12 s for the fastest
  // track.
  for (size_t i = loopLength; i < b.s.size(); ++i) b.s[i - loopLength] += b.s[i];
  b.s.resize(loopLength);
  return finish(b, true);
}

}  // namespace

// A name listed here without a branch in effect would pass known and still yield no samples.
const std::vector<std::string>& effectNames() {
  static const std::vector<std::string> names = {
      "bounceClip", "breakClip",  "dieClip",    "lifeClip", "cashClip",   "cachingClip",
      "gemClip",    "reviveClip", "buttonClip", "spinClip", "spinEndClip"};
  return names;
}

const std::vector<std::string>& musicNames() {
  static const std::vector<std::string> names = {"m1", "m2", "m3", "m4"};
  return names;
}

std::string canonical(const std::string& name) {
  // The game may name a clip by its field ("bounceClip") or by the sound ("bounce").
  static const std::pair<const char*, const char*> aliases[] = {
      {"bounce", "bounceClip"}, {"break", "breakClip"},      {"die", "dieClip"},
      {"life", "lifeClip"},     {"cash", "cashClip"},        {"caching", "cachingClip"},
      {"gem", "gemClip"},       {"revive", "reviveClip"},    {"button", "buttonClip"},
      {"spin", "spinClip"},     {"spin_end", "spinEndClip"}, {"spinEnd", "spinEndClip"}};
  for (auto& [alias, clip] : aliases)
    if (name == alias) return clip;
  return name;
}

bool known(const std::string& nameIn) {
  std::string name = canonical(nameIn);
  auto has = [&](const std::vector<std::string>& v) {
    return std::find(v.begin(), v.end(), name) != v.end();
  };
  return has(effectNames()) || has(musicNames());
}

std::vector<float> make(const std::string& nameIn, int rate) {
  std::string name = canonical(nameIn);
  // The floor changes the real rate of the data: a caller asking for less gets 8000 Hz samples and
  // has to give toWav 8000.
  if (rate < 8000) rate = 8000;
  const auto& m = musicNames();
  auto it = std::find(m.begin(), m.end(), name);
  if (it != m.end()) return music(static_cast<int>(it - m.begin()), rate);
  return effect(name, rate);
}

std::vector<unsigned char> toWav(const std::vector<float>& samples, int rate) {
  std::vector<unsigned char> out;
  // WAV numbers are little-endian, so the lowest byte goes first whatever the host's order: 44136
  // is written as 68 AC 00 00 in hex.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  // Two bytes a sample: 22050 samples give 44100 data bytes and a RIFF size of 44136, which leaves
  // out the first 8 of the 44 header bytes.
  uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per sample and bits per sample; the three must change together if
  // the sample width does.
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (float x : samples) {
    // Clamping comes first because 1.5 would scale to about 49150, which turns negative as
    // int16_t.
    int v = static_cast<int>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
    u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return out;
}

}  // namespace pobo::synth
