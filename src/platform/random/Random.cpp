/*
 * Draws numbers from two separate engines, so menu draws never shift the game's sequence. Only
 * game draws are counted, one per call, and seeding the game restarts the count.
 */
#include "platform/random/Random.h"

namespace pobo {

std::mt19937_64& Random::engine() {
  static std::mt19937_64 e{20261223};
  return e;
}

std::mt19937_64& Random::menuEngine() {
  static std::mt19937_64 e{20270104};
  return e;
}

namespace {
int drawRange(std::mt19937_64& e, int lo, int hi) {
  if (hi < lo) return lo;
  // Not std::uniform_int_distribution: its output differs between standard libraries,
  // and a seed must replay the same game everywhere.
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
  // The largest multiple of span that fits; values from there up are redrawn to avoid modulo bias.
  // For 1 to 6, span is 6 and v = 20 gives 1 + 2 = 3.
  uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t v;
  do v = e();
  while (v >= limit);
  return static_cast<int>(lo + static_cast<int64_t>(v % span));
}
float drawFloat(std::mt19937_64& e, float lo, float hi) {
  // The top 53 bits over 2^53 - 1, so both 0 and 1 can occur.
  double unit = static_cast<double>(e() >> 11) * (1.0 / 9007199254740991.0);
  return static_cast<float>(lo + (static_cast<double>(hi) - lo) * unit);
}
}  // namespace

int Random::menuRange(int lo, int hi) {
  return drawRange(menuEngine(), lo, hi);
}

float Random::menuRangeFloat(float lo, float hi) {
  return drawFloat(menuEngine(), lo, hi);
}

void Random::seedMenu(uint64_t s) {
  // The XOR gives the menu a different sequence from a game seeded with the same number.
  menuEngine().seed(s ^ 0x9e3779b97f4a7c15ull);
}

void Random::seed(uint64_t s) {
  engine().seed(s);
  draws_ = 0;
}

int Random::range(int lo, int hi) {
  ++draws_;
  return drawRange(engine(), lo, hi);
}

float Random::rangeFloat(float lo, float hi) {
  ++draws_;
  return drawFloat(engine(), lo, hi);
}

uint64_t Random::draws() {
  return draws_;
}

}  // namespace pobo
