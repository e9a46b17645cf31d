/*
 * Brings JSON values of differing types to one text form and reads numbers and flags from that
 * text, then turns float amounts back into text or JSON. The read functions for numbers and flags
 * call cloudText first and hand its result to a parser or a comparison, so an absent value drops
 * out before parsing. Failure to read is an empty optional, or false for a flag. The functions
 * share no state and can be called in any order.
 */
#include "account/CloudValues.h"

#include <algorithm>
#include <cstdint>

#include <charconv>
#include <cmath>
#include <limits>

namespace pobo {
namespace {

std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  auto b = s.find_first_not_of(blanks);
  // Text of blanks alone becomes an empty view, which both parsers refuse.
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::string> cloudText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return std::nullopt;
    case nlohmann::json::value_t::string:
      return v.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(v.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(v.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      // A whole amount as its integer text: the shortest form of 2000000.0 is "2e+06", which
      // the integer reader would refuse.
      const double d = v.get<double>();
      // The 1e15 bound keeps the cast well inside int64_t and in the range where a double holds
      // each whole number exactly.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<int64_t>(d));
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
    default:
      return v.dump();
  }
}

std::optional<int32_t> parseCloudInt(std::string_view text) {
  text = trim(text);
  // std::from_chars takes a leading minus but refuses a plus, so one plus is dropped first: "+7"
  // reads as 7.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t out = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // The end pointer must reach the end of the text: "12.5" stops at the point and is refused,
  // while "3000000000" fails through r.ec as out of range.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<float> parseCloudFloat(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Digits, sign, point and exponent only: no "inf", "nan" or hexadecimal forms.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
      return std::nullopt;
  float out = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

std::optional<int32_t> readCloudInt(const nlohmann::json& v) {
  auto t = cloudText(v);
  return t ? parseCloudInt(*t) : std::nullopt;
}

std::optional<float> readCloudFloat(const nlohmann::json& v) {
  auto t = cloudText(v);
  return t ? parseCloudFloat(*t) : std::nullopt;
}

std::optional<std::string> readCloudText(const nlohmann::json& v) {
  return cloudText(v);
}

bool readCloudFlag(const nlohmann::json& v) {
  auto t = cloudText(v);
  return t && *t == "true";
}

std::string amountText(float amount) {
  if (std::isnan(amount)) return "NaN";
  if (std::isinf(amount)) return amount > 0 ? "Infinity" : "-Infinity";
  if (amount == 0) return "0";  // also -0
  char buf[64];
  // 64 characters hold any finite float in fixed form: the largest has 39 digits before the point.
  auto r = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

nlohmann::json floatJson(float amount) {
  if (!std::isfinite(amount)) return nullptr;
  // Parsing the float's own short text as a double avoids the extra digits that widening the float
  // directly would bring.
  std::string text = amountText(amount);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

int32_t addClamped(int32_t a, int64_t b) {
  // b beyond twice the range ends at the same end; the sum then fits 64 bits.
  const int64_t sum =
      static_cast<int64_t>(a) + std::clamp<int64_t>(b, -(int64_t{1} << 33), int64_t{1} << 33);
  // With a = 2147483600 and b = 100 the sum is 2147483700, which is cut to 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

}  // namespace pobo
