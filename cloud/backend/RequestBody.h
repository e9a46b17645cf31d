#pragma once
// A request body read by the backend through a message's field list (wire/BackendMessages.h),
// strictly: a missing key or null reads as the field's default, a key of another type or a
// text over its limit (256 bytes unless the route names another) is refused with 400, a body
// that is not a JSON object with 400 and one over 64 KiB with 413. Other keys are ignored.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/backend/Tournaments.h"
#include "wire/JsonFields.h"

namespace pobo::cloud::backend {

constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxText = 256;  // bytes of a name, e-mail or picture address
constexpr size_t kMaxId = 64;

class RequestBody {
 public:
  // Throws Refusal.
  explicit RequestBody(const std::string& text);

  // The body as T; `limits` gives texts other limits than kMaxText. Throws Refusal.
  template <json_fields::Record T>
  T read(std::initializer_list<std::pair<std::string T::*, size_t>> limits = {}) const {
    T record{};
    Reader r(value_);
    for (const auto& [field, bytes] : limits) r.limits.emplace_back(&(record.*field), bytes);
    record.fields(r);
    return record;
  }

  // A whole number that fits 64 bits; else Refusal naming `key`.
  static int64_t integerOf(const nlohmann::json& v, const char* key);

 private:
  struct Reader {
    explicit Reader(const nlohmann::json& object) : in(object) {}
    void operator()(const char* key, std::string& field);
    void operator()(const char* key, bool& field);
    void operator()(const char* key, int64_t& field);
    void operator()(const char* key, std::vector<int64_t>& field);
    // The key's value; null when it is missing or null.
    const nlohmann::json* find(const char* key) const;

    const nlohmann::json& in;
    std::vector<std::pair<const std::string*, size_t>> limits;
  };

  nlohmann::json value_;
};

}  // namespace pobo::cloud::backend
