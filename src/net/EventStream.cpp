/*
 * Cuts incoming bytes into lines and gathers their fields until a blank line hands the event to
 * emit; all state survives between feed() calls, so a cut may fall anywhere.
 */
#include "net/EventStream.h"

namespace pobo {

void EventStreamParser::reset() {
  pending_.clear();
  afterCr_ = false;
  event_.clear();
  data_.clear();
  hasData_ = false;
}

bool EventStreamParser::feed(const std::string& bytes, const Emit& emit) {
  for (char c : bytes) {
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      afterCr_ = c == '\r';
      line(pending_, emit);
      pending_.clear();
      continue;
    }
    pending_ += c;
    // Counts the unfinished line together with the data gathered so far, so many short lines
    // cannot pass the limit either.
    if (pending_.size() + data_.size() > maxBytes_) return false;
  }
  return true;
}

void EventStreamParser::line(const std::string& text, const Emit& emit) {
  if (text.empty()) {
    if (hasData_ || !event_.empty()) emit(event_.empty() ? "message" : event_, data_);
    event_.clear();
    data_.clear();
    hasData_ = false;
    return;
  }
  if (text[0] == ':') return;
  size_t colon = text.find(':');
  std::string field = text.substr(0, colon);
  std::string value;
  if (colon != std::string::npos) {
    value = text.substr(colon + 1);
    // Only one space is dropped: "data:  x" yields " x".
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  }
  if (field == "event") {
    event_ = value;
  } else if (field == "data") {
    if (hasData_) data_ += '\n';
    data_ += value;
    hasData_ = true;
  }
}

}  // namespace pobo
