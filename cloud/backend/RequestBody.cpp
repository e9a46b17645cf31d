/*
 * Turns a request body's text into a JSON object and fills message records from it. The
 * constructor refuses an oversized or malformed body, then read() hands a Reader to the record,
 * which calls it once per field. Each overload checks the JSON type before it assigns, and leaves
 * the default in place when find() returns null.
 */
#include "cloud/backend/RequestBody.h"

#include <limits>

namespace pobo::cloud::backend {

using nlohmann::json;

RequestBody::RequestBody(const std::string& text) {
  if (text.size() > kMaxBody) throw Refusal{413, "The request body is too large"};
  value_ = json::parse(text.empty() ? "{}" : text, nullptr, false);
  if (value_.is_discarded() || !value_.is_object())
    throw Refusal{400, "The request body is not a JSON object"};
}

int64_t RequestBody::integerOf(const json& v, const char* key) {
  // The parser stores 5 as unsigned and -5 as signed, so both forms are handled. 5.0 is a float
  // and is refused, as is 9223372036854775808, one above the int64 maximum.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  throw Refusal{400, std::string("\"") + key + "\" must be a whole number"};
}

const json* RequestBody::Reader::find(const char* key) const {
  auto it = in.find(key);
  return it == in.end() || it->is_null() ? nullptr : &*it;
}

void RequestBody::Reader::operator()(const char* key, std::string& field) {
  const json* v = find(key);
  if (!v) return;
  if (!v->is_string()) throw Refusal{400, std::string("\"") + key + "\" must be a string"};
  size_t limit = kMaxText;
  // Limits are matched by the field's address, so they hold only for the very record that read()
  // is filling.
  for (const auto& [f, bytes] : limits)
    if (f == &field) limit = bytes;
  std::string s = v->get<std::string>();
  if (s.size() > limit) throw Refusal{400, std::string("\"") + key + "\" is too long"};
  field = std::move(s);
}

void RequestBody::Reader::operator()(const char* key, bool& field) {
  const json* v = find(key);
  if (!v) return;
  if (!v->is_boolean()) throw Refusal{400, std::string("\"") + key + "\" must be true or false"};
  field = v->get<bool>();
}

void RequestBody::Reader::operator()(const char* key, int64_t& field) {
  if (const json* v = find(key)) field = integerOf(*v, key);
}

void RequestBody::Reader::operator()(const char* key, std::vector<int64_t>& field) {
  const json* v = find(key);
  if (!v) return;
  if (!v->is_array()) throw Refusal{400, std::string("\"") + key + "\" must be a list"};
  field.clear();
  for (const json& item : *v) field.push_back(integerOf(item, key));
}

}  // namespace pobo::cloud::backend
