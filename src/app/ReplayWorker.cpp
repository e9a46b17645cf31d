/*
 * Decodes recorded games, plays them through replayGame and reports what they earned, either to a
 * parent process over stdin and stdout or for a list of files. In worker mode a request and its
 * answer are each a four-byte length, low byte first, followed by that many bytes, and the answer
 * is JSON. Requests are handled strictly one after another, which the class-wide game state
 * requires.
 */
#include "cloud/ReplayCommands.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/ReplayRun.h"
#include "platform/log/Log.h"
#include "platform/replay/ReplayRecord.h"

namespace pobo {
namespace {

// The largest request a worker reads (the compact form of the longest replay allowed is far
// smaller).
constexpr uint32_t kMaxRequest = 64u << 20;

// A short read, whether from the end of the stream or an error, counts as failure.
bool readExactly(FILE* in, char* buf, size_t n) {
  return std::fread(buf, 1, n, in) == n;
}

// A text of 300 bytes gets the length bytes 44, 1, 0, 0. The flush matters because the reader
// waits for this answer before it can go on.
void writeFrame(FILE* out, const std::string& s) {
  const uint32_t n = static_cast<uint32_t>(s.size());
  const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                static_cast<unsigned char>(n >> 16),
                                static_cast<unsigned char>(n >> 24)};
  std::fwrite(len, 1, 4, out);
  std::fwrite(s.data(), 1, s.size(), out);
  std::fflush(out);
}

}  // namespace

std::string verifyReplayBytes(const std::string& bytes) {
  nlohmann::json j;
  std::string error;
  auto record = decodeReplay(bytes, error);
  if (!record) return nlohmann::json{{"ok", false}, {"error", error}}.dump();
  const ReplayOutcome o = replayGame(*record);
  if (!o.ok) return nlohmann::json{{"ok", false}, {"error", o.error}}.dump();
  // The totals come from the replay; kind, seed, session and autopilot are copied from the record.
  j = {{"ok", true},
       {"score", o.score},
       {"gems", o.gems},
       {"cash", o.cash},
       {"lives", o.livesLost},
       {"revives", o.revives},
       {"stage", o.stageDigest},
       {"frames", o.frames},
       {"seconds", o.seconds},
       {"kind", static_cast<int>(record->kind)},
       {"seed", record->seed},
       {"session", record->session},
       {"autopilot", record->autopilot}};
  return j.dump();
}

int runReplayWorker() {
  Log::setStderr(false);
  for (;;) {
    unsigned char len[4];
    // The input ending here, between requests, is the normal way to stop the worker.
    if (!readExactly(stdin, reinterpret_cast<char*>(len), 4)) return 0;
    // The top byte is widened before the shift, as 128 or more would otherwise reach the sign bit
    // of an int.
    const uint32_t n =
        len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<uint32_t>(len[3]) << 24);
    // Checked before the buffer is allocated, so a wrong length cannot claim gigabytes.
    if (n > kMaxRequest) {
      writeFrame(stdout,
                 nlohmann::json{{"ok", false}, {"error", "the replay is too large"}}.dump());
      return 1;  // the stream cannot be resynchronised
    }
    std::string bytes(n, '\0');
    // A body cut short gets no answer, only exit code 1.
    if (!readExactly(stdin, bytes.data(), n)) return 1;
    writeFrame(stdout, verifyReplayBytes(bytes));
  }
}

// A refused file does not stop the others; the code is 1 if at least one was refused.
int verifyReplayFiles(const std::vector<std::string>& files) {
  Log::setStderr(false);
  int code = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::printf("%s: refused: cannot be read\n", file.c_str());
      code = 1;
      continue;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    auto record = decodeReplay(bytes, error);
    // With no record the outcome stays empty, and the message below takes the decoder's error
    // instead.
    const ReplayOutcome o = record ? replayGame(*record) : ReplayOutcome{};
    if (!record || !o.ok) {
      std::printf("%s: refused: %s\n", file.c_str(), record ? o.error.c_str() : error.c_str());
      code = 1;
      continue;
    }
    std::printf("%s: %s\n", file.c_str(), outcomeLine(o).c_str());
  }
  return code;
}

}  // namespace pobo
