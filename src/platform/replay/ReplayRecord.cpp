/*
 * Turns a ReplayRecord into bytes and back. encodeReplay writes the fields through Writer into one
 * buffer, deflates it and puts the four magic bytes in front; decodeReplay checks the magic,
 * inflates under a size limit and takes the fields out of Reader in the same order, so a change to
 * one side needs the same change on the other. Reader reports trouble through a flag instead of
 * throwing: a read past the end yields 0 and clears ok_, which the decoder tests before it uses
 * the frame count and again at the end.
 */
#include "platform/replay/ReplayRecord.h"

#include <zlib.h>

#include <bit>
#include <cstring>

namespace pobo {
namespace {

constexpr char kMagic[4] = {'P', 'B', 'R', 'P'};
// Inflated size a replay may reach: the worst frame of the bounds above, for two hours at the
// highest frame rate (far beyond any real game).
constexpr uint64_t kMaxFrameBytes =
    1 + 5 + 1 + kMaxTouchesPerFrame * 15 + 1 + kMaxKeysPerFrame + 1 + kMaxEventsPerFrame * 6;
constexpr uint64_t kMaxFrames = uint64_t{kMaxFramesPerSecond} * 60 * kMaxReplayMinutes;
// A frame comes to 1 + 5 + 1 + 150 + 1 + 16 + 1 + 48 = 223 bytes at most and 250 * 60 * 120 gives
// 1,800,000 frames, so the limit is 401,404,096 bytes.
constexpr uint64_t kMaxInflated = 4096 + kMaxFrames * kMaxFrameBytes;

// Flags of one frame.
constexpr uint8_t kNewDt = 1, kTouches = 2, kKeys = 4, kEvents = 8;

class Writer {
 public:
  void byte(uint8_t b) { out.push_back(static_cast<char>(b)); }
  // Seven bits a byte, lowest first, with the high bit set on each byte but the last: 300 becomes
  // 0xAC 0x02.
  void varint(uint64_t v) {
    while (v >= 0x80) {
      byte(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    byte(static_cast<uint8_t>(v));
  }
  // Zigzag folds the sign into the lowest bit so that small negative numbers stay short: 3 becomes
  // 6 and -3 becomes 5, one byte each.
  void signedVarint(int64_t v) {
    varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
  }
  void f32(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(bits >> (8 * i)));
  }
  void text(const std::string& s) {
    varint(s.size());
    out += s;
  }
  std::string out;
};

class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == in_.size(); }
  uint8_t byte() {
    if (at_ >= in_.size()) {
      ok_ = false;
      return 0;
    }
    return static_cast<uint8_t>(in_[at_++]);
  }
  uint64_t varint() {
    uint64_t v = 0;
    // Ten groups of seven bits cover 64 bits. Past the end of the input byte() returns 0, which
    // has no high bit, so the loop stops there with ok_ already cleared.
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = byte();
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  int64_t signedVarint() {
    const uint64_t z = varint();
    return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
  }
  float f32() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(byte()) << (8 * i);
    return std::bit_cast<float>(bits);
  }
  std::string text(size_t limit) {
    const uint64_t n = varint();
    // at_ never passes the size, so the subtraction cannot wrap; testing n against what is left
    // also keeps at_ + n from overflowing on a huge length.
    if (n > limit || n > in_.size() - at_) {
      ok_ = false;
      return {};
    }
    std::string s = in_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  // A reference, not a copy: the string must outlive the reader.
  const std::string& in_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool deflateText(const std::string& in, std::string& out) {
  // compress2 takes the buffer's capacity in size and leaves the packed length there, hence the
  // second resize.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  out.resize(size);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return false;
  out.resize(size);
  return true;
}

// Inflates a stream, refusing to grow past `limit` bytes (a small bomb stays small).
bool inflateText(const std::string& in, uint64_t limit, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[1 << 15];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - z.avail_out);
    // Tested after each append, so the output can pass the limit by at most one 32 KiB buffer
    // before the stream is refused.
    if (out.size() > limit) {
      rc = Z_MEM_ERROR;
      break;
    }
    // Room left in the buffer means inflate has nothing more to give; with a full buffer, output
    // may still be waiting even though the input is used up.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      rc = Z_DATA_ERROR;  // the stream ends early
      break;
    }
  }
  inflateEnd(&z);
  // Success needs the stream's own end mark and no bytes after it, so data appended to a replay
  // makes it invalid.
  return rc == Z_STREAM_END && z.avail_in == 0;
}

}  // namespace

double ReplayRecord::seconds() const {
  uint64_t micros = 0;
  // Summed as whole microseconds and divided once, so no rounding error builds up over many
  // frames.
  for (const auto& f : frames) micros += f.dtMicros;
  return static_cast<double>(micros) / 1e6;
}

std::string encodeReplay(const ReplayRecord& r) {
  Writer w;
  w.varint(r.engineVersion);
  w.byte(static_cast<uint8_t>(r.kind));
  w.varint(r.seed);
  w.text(r.session);
  w.text(r.stage);
  w.varint(static_cast<uint64_t>(r.width));
  w.varint(static_cast<uint64_t>(r.height));
  w.byte(static_cast<uint8_t>((r.online ? 1 : 0) | (r.adReady ? 2 : 0) | (r.autopilot ? 4 : 0)));
  w.signedVarint(r.cashBand);
  w.signedVarint(r.reviveInterval);
  w.varint(r.frames.size());
  // The length last written, starting at 0 as in the decoder. Lengths of 16667, 16667 and 16000
  // store +16667, nothing and -667.
  uint32_t dt = 0;
  for (const auto& f : r.frames) {
    uint8_t flags = 0;
    if (f.dtMicros != dt) flags |= kNewDt;
    if (!f.touches.empty()) flags |= kTouches;
    if (!f.keys.empty()) flags |= kKeys;
    if (!f.events.empty()) flags |= kEvents;
    w.byte(flags);
    if (flags & kNewDt) w.signedVarint(static_cast<int64_t>(f.dtMicros) - dt);
    dt = f.dtMicros;
    if (flags & kTouches) {
      w.varint(f.touches.size());
      for (const auto& t : f.touches) {
        w.varint(static_cast<uint32_t>(t.fingerId));
        w.byte(static_cast<uint8_t>(t.phase));
        w.f32(t.position.x);
        w.f32(t.position.y);
      }
    }
    if (flags & kKeys) {
      w.varint(f.keys.size());
      for (Key k : f.keys) w.byte(static_cast<uint8_t>(k));
    }
    if (flags & kEvents) {
      w.varint(f.events.size());
      for (const auto& e : f.events) {
        w.byte(static_cast<uint8_t>(e.type));
        w.signedVarint(e.value);
      }
    }
  }
  std::string packed;
  // An empty string is the only sign of failure here; a successful result holds at least the
  // magic.
  if (!deflateText(w.out, packed)) return {};
  return std::string(kMagic, sizeof kMagic) + packed;
}

std::optional<ReplayRecord> decodeReplay(const std::string& bytes, std::string& error) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    error = "not a replay";
    return std::nullopt;
  }
  std::string raw;
  if (!inflateText(bytes.substr(sizeof kMagic), kMaxInflated, raw)) {
    error = "the replay is damaged or too large";
    return std::nullopt;
  }
  Reader in(raw);
  ReplayRecord r;
  r.engineVersion = static_cast<uint32_t>(in.varint());
  const uint8_t kind = in.byte();
  if (kind > static_cast<uint8_t>(PlayKind::Tournament)) {
    error = "the replay names an unknown kind of game";
    return std::nullopt;
  }
  r.kind = static_cast<PlayKind>(kind);
  r.seed = in.varint();
  r.session = in.text(256);
  r.stage = in.text(1 << 20);
  r.width = static_cast<int32_t>(in.varint());
  r.height = static_cast<int32_t>(in.varint());
  const uint8_t flags = in.byte();
  r.online = flags & 1;
  r.adReady = flags & 2;
  r.autopilot = flags & 4;
  r.cashBand = static_cast<int32_t>(in.signedVarint());
  r.reviveInterval = static_cast<int32_t>(in.signedVarint());
  if (r.width < 64 || r.height < 64 || r.width > 8192 || r.height > 8192) {
    error = "the replay's screen size is out of range";
    return std::nullopt;
  }
  const uint64_t count = in.varint();
  // Must come before reserve, or a few damaged bytes could ask for an enormous allocation.
  if (!in.ok() || count > kMaxFrames) {
    error = "the replay has too many frames";
    return std::nullopt;
  }
  r.frames.reserve(count);
  int64_t dt = 0;
  uint64_t micros = 0;
  for (uint64_t i = 0; i < count && in.ok(); ++i) {
    ReplayFrame f;
    const uint8_t ff = in.byte();
    if (ff & kNewDt) dt += in.signedVarint();
    // Ten seconds at most per frame. The check keeps the cast to uint32_t exact and the running
    // sum far from overflow.
    if (dt < 0 || dt > 10'000'000) {
      error = "a frame of the replay has an impossible length";
      return std::nullopt;
    }
    f.dtMicros = static_cast<uint32_t>(dt);
    micros += f.dtMicros;
    if (ff & kTouches) {
      const uint64_t n = in.varint();
      // Leaving the loop here skips the push_back, so the frame total falls short of count and the
      // check after the loop reports the replay as malformed. The key and event limits work the
      // same way.
      if (n > kMaxTouchesPerFrame) break;
      for (uint64_t t = 0; t < n; ++t) {
        Touch touch;
        touch.fingerId = static_cast<int>(in.varint() & 0x7fffffff);
        const uint8_t phase = in.byte();
        if (phase > static_cast<uint8_t>(TouchPhase::Canceled)) {
          error = "a touch of the replay has an unknown phase";
          return std::nullopt;
        }
        touch.phase = static_cast<TouchPhase>(phase);
        touch.position.x = in.f32();
        touch.position.y = in.f32();
        f.touches.push_back(touch);
      }
    }
    if (ff & kKeys) {
      const uint64_t n = in.varint();
      if (n > kMaxKeysPerFrame) break;
      for (uint64_t k = 0; k < n; ++k) {
        const uint8_t key = in.byte();
        if (key > static_cast<uint8_t>(Key::Pause)) {  // the last key
          error = "a key of the replay is unknown";
          return std::nullopt;
        }
        f.keys.push_back(static_cast<Key>(key));
      }
    }
    if (ff & kEvents) {
      const uint64_t n = in.varint();
      if (n > kMaxEventsPerFrame) break;
      for (uint64_t e = 0; e < n; ++e) {
        const uint8_t type = in.byte();
        if (type > static_cast<uint8_t>(ReplayEvent::Type::AdReady)) {
          error = "an event of the replay is unknown";
          return std::nullopt;
        }
        f.events.push_back(
            {static_cast<ReplayEvent::Type>(type), static_cast<int32_t>(in.signedVarint())});
      }
    }
    r.frames.push_back(std::move(f));
  }
  // atEnd() also refuses bytes left over after the last frame.
  if (!in.ok() || r.frames.size() != count || !in.atEnd()) {
    error = "the replay is truncated or malformed";
    return std::nullopt;
  }
  // Frames faster than any screen refreshes: a record padded to buy time.
  const double seconds = static_cast<double>(micros) / 1e6;
  // One extra second's worth of frames is allowed so that very short records pass: 2 seconds of
  // play may hold 250 * 2 + 250 = 750 frames.
  if (static_cast<double>(count) > kMaxFramesPerSecond * seconds + kMaxFramesPerSecond) {
    error = "the replay has more frames than its time allows";
    return std::nullopt;
  }
  return r;
}

}  // namespace pobo
