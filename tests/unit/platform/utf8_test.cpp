// Well-formed UTF-8: what the cloud's keys and texts, the operator's status and the sign-in
// names must be.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/Utf8.h"

namespace pobo {
namespace {

TEST(Utf8, CodePointsOfWellFormedTextAndMinusOneForEveryMalformedForm) {
  struct Case {
    std::string text;
    long codePoints;
  } cases[] = {
      {"", 0},
      {"Ann", 3},
      {"\xC3\xA9t\xC3\xA9", 3},         // été
      {"\xE1\x80\x80\xE1\x80\xB1", 2},  // Myanmar
      {"\xF0\x9F\x98\x80", 1},          // U+1F600
      {"\xF4\x8F\xBF\xBF", 1},          // U+10FFFF, the last
      {"\xEF\xBB\xBF", 1},              // byte-order mark
      {std::string("a\0b", 3), 3},      // NUL is a character
      {"\x80", -1},                     // a continuation byte alone
      {"\xC3", -1},                     // cut short
      {"\xE1\x80", -1},                 // cut short
      {"\xC3\x28", -1},                 // not a continuation
      {"\xC0\x80", -1},                 // overlong NUL
      {"\xE0\x80\xAF", -1},             // overlong '/'
      {"\xF0\x80\x80\xAF", -1},         // overlong '/'
      {"\xED\xA0\x80", -1},             // a surrogate
      {"\xF4\x90\x80\x80", -1},         // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", -1},     // five bytes
      {"\xFF", -1},
      {"ok \xC3\xA9 then \xFE", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::codePoints(c.text), c.codePoints) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8::valid(c.text), c.codePoints >= 0) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace pobo
