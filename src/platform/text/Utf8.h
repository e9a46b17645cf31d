#pragma once
// UTF-8 to code points and back, and the character classes the text layout needs.
#include <string>
#include <string_view>

namespace pobo::utf8 {

// Code points of well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// -1 when the text is not well-formed.
long codePoints(std::string_view s);
inline bool valid(std::string_view s) {
  return codePoints(s) >= 0;
}

// Malformed bytes become U+FFFD.
std::u32string decode(const std::string& s);
std::string encode(const std::u32string& s);
std::string encode(char32_t c);

// Characters that draw nothing (zero-width space, joiners, marks of direction, soft hyphen,
// variation selectors, byte-order mark).
bool isInvisibleFormat(char32_t c);
// Spaces, punctuation, digits and combining marks: they take the font of their neighbours.
bool isNeutral(char32_t c);

}  // namespace pobo::utf8
