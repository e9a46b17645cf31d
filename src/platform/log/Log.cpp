/*
 * Sends each log line, under one process-wide mutex, to stderr when enabled, then to the open
 * file, then to the registered sinks. Log's static methods share a single LogState, and info and
 * error both go through write. LogCapture registers a sink that appends to its own State, whose
 * separate mutex lets one thread read the captured lines while others log.
 */
#include "platform/log/Log.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace pobo {
namespace {

struct LogState {
  std::mutex mutex;
  bool toStderr = true;
  std::FILE* file = nullptr;
  std::string path;
  size_t maxBytes = 0;
  size_t written = 0;
  int nextSink = 1;
  std::map<int, std::function<void(const Log::Line&)>> sinks;
};

LogState& state() {
  static LogState s;
  return s;
}

// The caller must hold s.mutex and have s.file open. If reopening fails, s.file becomes null and
// write skips the file from then on.
void rotateLocked(LogState& s) {
  std::fclose(s.file);
  std::error_code ec;
  std::filesystem::rename(s.path, s.path + ".1", ec);
  s.file = std::fopen(s.path.c_str(), "w");
  s.written = 0;
}

void write(Log::Level level, const std::string& text) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  const char* prefix = level == Log::Level::Error ? "E " : "I ";
  if (s.toStderr) std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
  if (s.file) {
    std::fprintf(s.file, "%s%s\n", prefix, text.c_str());
    std::fflush(s.file);
    // The extra three bytes are the two-character prefix and the newline, so "hello" adds 8. The
    // limit is checked after writing, so a file can pass maxBytes by its last line.
    s.written += text.size() + 3;
    if (s.written > s.maxBytes) rotateLocked(s);
  }
  Log::Line line{level, text};
  // Sinks run with the mutex held, and it is not recursive, so a sink must not call Log itself.
  for (auto& [id, sink] : s.sinks) sink(line);
}

}  // namespace

void Log::info(const std::string& text) {
  write(Level::Info, text);
}
void Log::error(const std::string& text) {
  write(Level::Error, text);
}

bool Log::openFile(const std::string& path, size_t maxBytes) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = std::fopen(path.c_str(), "a");
  s.path = path;
  s.maxBytes = maxBytes;
  std::error_code ec;
  // Appending continues an existing file, so the size it already has counts towards maxBytes.
  s.written = s.file ? static_cast<size_t>(std::filesystem::file_size(path, ec)) : 0;
  return s.file != nullptr;
}

void Log::closeFile() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
}

void Log::setStderr(bool on) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.toStderr = on;
}

int Log::addSink(std::function<void(const Line&)> sink) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  int id = s.nextSink++;
  s.sinks[id] = std::move(sink);
  return id;
}

void Log::removeSink(int id) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(id);
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<Log::Line> lines;
};

LogCapture::LogCapture() : state_(new State) {
  id_ = Log::addSink([s = state_](const Log::Line& line) {
    std::lock_guard lock(s->mutex);
    s->lines.push_back(line);
  });
}

LogCapture::~LogCapture() {
  // removeSink waits for the log mutex, so once it returns no write is still inside this sink and
  // State can be deleted.
  Log::removeSink(id_);
  delete state_;
}

std::vector<Log::Line> LogCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (auto& l : lines()) out.push_back(l.text);
  return out;
}

bool LogCapture::contains(const std::string& text) const {
  return count(text) > 0;
}

int LogCapture::count(const std::string& text) const {
  std::lock_guard lock(state_->mutex);
  int n = 0;
  for (auto& l : state_->lines) n += l.text == text ? 1 : 0;
  return n;
}

bool LogCapture::anyContains(const std::string& fragment) const {
  std::lock_guard lock(state_->mutex);
  for (auto& l : state_->lines)
    if (l.text.find(fragment) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace pobo
