#pragma once
// One line per notable step. Thread-safe: worker threads log too.
// Lines go to stderr (unless muted), to the log file when one is open, and to every capture.
// Never pass a secret (tokens, bearer token, passwords) to these functions.
#include <functional>
#include <string>
#include <vector>

namespace pobo {

class Log {
 public:
  enum class Level { Info, Error };
  struct Line {
    Level level;
    std::string text;
  };

  static void info(const std::string& text);
  static void error(const std::string& text);

  // Opens (appends to) a log file; rotates to "<path>.1" when it passes maxBytes.
  static bool openFile(const std::string& path, size_t maxBytes = 4 << 20);
  static void closeFile();
  static void setStderr(bool on);

  // Captures every line from now on until the returned id is released.
  static int addSink(std::function<void(const Line&)> sink);
  static void removeSink(int id);
};

// Collects the lines written while it lives (tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Log::Line> lines() const;
  std::vector<std::string> texts() const;
  bool contains(const std::string& text) const;  // a line equal to text
  int count(const std::string& text) const;
  bool anyContains(const std::string& fragment) const;  // a line holding fragment
  void clear();

 private:
  struct State;
  State* state_;
  int id_;
};

}  // namespace pobo
