#pragma once
// Reads server-sent events from bytes that arrive in pieces of any size: "event:" and
// "data:" lines (several data lines join with '\n'), a blank line ends an event, lines that
// start with ':' are comments. Lines end with LF, CRLF or CR. Not thread-safe.
#include <cstddef>
#include <functional>
#include <string>

namespace pobo {

class EventStreamParser {
 public:
  using Emit = std::function<void(const std::string& event, const std::string& data)>;
  // An event longer than maxEventBytes is a broken stream: feed() then returns false.
  explicit EventStreamParser(size_t maxEventBytes = 64u << 20) : maxBytes_(maxEventBytes) {}

  // Emits each event completed by these bytes; false when the stream is broken.
  bool feed(const std::string& bytes, const Emit& emit);
  void reset();

 private:
  void line(const std::string& text, const Emit& emit);
  size_t maxBytes_;
  std::string pending_;   // the unfinished line
  bool afterCr_ = false;  // the last byte was CR: a following LF belongs to it
  std::string event_, data_;
  bool hasData_ = false;
};

}  // namespace pobo
