/*
 * Checks that the event stream parser turns raw text into pairs of event name and data, whatever
 * the line endings and wherever the input is cut. Each sample is fed whole and in small pieces to
 * a new parser, and the collected events must match each time. A last test covers the size limit,
 * past which feed() returns false.
 */
#include "net/EventStream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pobo {
namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// Feeds `text` in pieces of `piece` bytes (0: all at once).
Events parse(const std::string& text, size_t piece) {
  EventStreamParser parser;
  Events out;
  auto emit = [&](const std::string& e, const std::string& d) { out.emplace_back(e, d); };
  if (piece == 0) {
    EXPECT_TRUE(parser.feed(text, emit));
  } else {
    // The last piece may be shorter, as substr() stops at the end of the text.
    for (size_t i = 0; i < text.size(); i += piece)
      EXPECT_TRUE(parser.feed(text.substr(i, piece), emit));
  }
  return out;
}

TEST(EventStreamParser, ReadsEventsHoweverTheBytesAreCutAndLinesEnd) {
  struct Case {
    const char* what;
    std::string text;
    Events events;
  };
  const Events putAndKeepAlive = {{"put", R"({"path":"/","data":{"a":1}})"},
                                  {"keep-alive", "null"}};
  const Case cases[] = {
      {"LF",
       "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\nevent: keep-alive\ndata: null\n\n",
       putAndKeepAlive},
      {"CRLF",
       "event: put\r\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\r\n\r\nevent: keep-alive\r\ndata: "
       "null\r\n\r\n",
       putAndKeepAlive},
      {"CR",
       "event: put\rdata: {\"path\":\"/\",\"data\":{\"a\":1}}\r\revent: keep-alive\rdata: null\r\r",
       putAndKeepAlive},
      {"comments and no space after the colon",
       ": hello\nevent:put\ndata:{\"path\":\"/\",\"data\":{\"a\":1}}\n\n:\nevent: "
       "keep-alive\ndata: null\n\n",
       putAndKeepAlive},
      {"several data lines join",
       "event: auth_revoked\ndata: first\ndata: second\n\n",
       {{"auth_revoked", "first\nsecond"}}},
      {"no event name", "data: x\n\n", {{"message", "x"}}},
      {"an unfinished event waits", "event: put\ndata: {}\n", {}},
      {"blank lines alone say nothing", "\n\n\r\n", {}},
  };
  // Pieces of one byte part a CR from its LF, and the pair must still count as one line end, not
  // as an extra blank line that closes the event early.
  for (const auto& c : cases)
    for (size_t piece : {0, 1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(parse(c.text, piece), c.events);
    }
}

TEST(EventStreamParser, AnOverlongEventBreaksTheStream) {
  EventStreamParser parser(16);
  int events = 0;
  auto emit = [&](const std::string&, const std::string&) { ++events; };
  // These 24 bytes pass under a limit of 16, so the limit is not on the bytes fed in one call. The
  // 38 bytes below fail though their line has not ended yet.
  EXPECT_TRUE(parser.feed("event: put\ndata: 12345\n\n", emit));
  EXPECT_FALSE(parser.feed("data: " + std::string(32, 'x'), emit));
  EXPECT_EQ(events, 1);
}

}  // namespace
}  // namespace pobo
