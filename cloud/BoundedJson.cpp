/*
 * Runs nlohmann's SAX parser over the text with a handler that keeps counters instead of values.
 * Scalars and opening brackets raise the counters, and a callback that refuses to go on first
 * records the reason in the JsonMeasure it shares with measureJson. The caller gets that reason
 * together with the counts reached so far.
 */
#include "cloud/BoundedJson.h"

#include <string>

#include <nlohmann/json.hpp>

namespace pobo::cloud {
namespace {

using Json = nlohmann::json;

// Counts tokens; returning false stops the parser at once.
class Counter : public nlohmann::json_sax<Json> {
 public:
  Counter(const JsonLimits& limits, JsonMeasure& m) : limits_(limits), m_(m) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    m_.result = JsonMeasure::Result::Malformed;
    return false;
  }

 private:
  bool scalar() {
    // The limit itself is still allowed: with maxScalars 2, [1,2,3] stops at the 3 with scalars at
    // 3.
    if (++m_.scalars <= limits_.maxScalars) return true;
    m_.result = JsonMeasure::Result::TooMany;
    return false;
  }
  bool open() {
    if (++m_.containers > limits_.maxContainers) {
      m_.result = JsonMeasure::Result::TooMany;
      return false;
    }
    // The depth is recorded before the limit is checked, so a TooDeep result reports maxDepth + 1.
    if (++depth_ > m_.depth) m_.depth = depth_;
    if (depth_ <= limits_.maxDepth) return true;
    m_.result = JsonMeasure::Result::TooDeep;
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }

  const JsonLimits& limits_;
  JsonMeasure& m_;
  size_t depth_ = 0;
};

}  // namespace

JsonMeasure measureJson(std::string_view text, const JsonLimits& limits) {
  JsonMeasure m;
  Counter counter(limits, m);
  const bool done = Json::sax_parse(text.begin(), text.end(), &counter);
  // A false return does not say who stopped the parse. A limit has already set its own result,
  // which must not be overwritten here.
  if (!done && m.result == JsonMeasure::Result::Ok) m.result = JsonMeasure::Result::Malformed;
  return m;
}

}  // namespace pobo::cloud
