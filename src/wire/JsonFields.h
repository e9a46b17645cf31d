#pragma once
// Plain records written and read as JSON by field name. A record lists its fields once:
//   template <class V> void fields(V& v) { v("matchID", matchID); v("scores", scores); }
// and that list gives both the writer (one key per field, in the listed order, unset texts as
// "") and the reader (by key; a missing key or one of another type leaves the field as it was;
// other keys are ignored). An optional record reads and writes null as absent. The game's
// backend messages (wire/BackendMessages.h) and the backend that answers them both use it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pobo::json_fields {

using Ordered = nlohmann::ordered_json;

class Writer;
template <class T>
concept Record = requires(T& t, Writer& w) {
  t.fields(w);
};

class Writer {
 public:
  template <class T>
  void operator()(const char* key, const T& value) {
    out[key] = write(value);
  }
  static Ordered write(const std::string& s) { return s; }
  static Ordered write(bool b) { return b; }
  static Ordered write(int32_t v) { return v; }
  static Ordered write(int64_t v) { return v; }
  // The shortest text that reads back as the same 32-bit float; whole values without ".0".
  static Ordered write(float v) {
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15f)
      return static_cast<int64_t>(v);
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    if (ec != std::errc()) return static_cast<double>(v);
    double d = 0;
    std::from_chars(text, end, d);
    return d;
  }
  template <class T>
  static Ordered write(const std::vector<T>& list) {
    Ordered a = Ordered::array();
    for (const T& item : list) a.push_back(write(item));
    return a;
  }
  // An absent record is written as null.
  template <Record T>
  static Ordered write(const std::optional<T>& record) {
    return record ? write(*record) : Ordered(nullptr);
  }
  template <Record T>
  static Ordered write(const T& record) {
    Writer w;
    // fields() only reads through a Writer.
    const_cast<T&>(record).fields(w);
    return std::move(w.out);
  }

  Ordered out = Ordered::object();
};

class Reader {
 public:
  explicit Reader(const nlohmann::json& object) : in_(object) {}
  template <class T>
  void operator()(const char* key, T& field) {
    auto it = in_.find(key);
    if (it != in_.end()) read(*it, field);
  }

  static void read(const nlohmann::json& j, std::string& s) {
    if (j.is_string()) s = j.get<std::string>();
  }
  static void read(const nlohmann::json& j, bool& b) {
    if (j.is_boolean()) b = j.get<bool>();
  }
  static void read(const nlohmann::json& j, int32_t& v) { readInteger(j, v); }
  static void read(const nlohmann::json& j, int64_t& v) { readInteger(j, v); }
  static void read(const nlohmann::json& j, float& v) {
    if (j.is_number()) v = static_cast<float>(j.get<double>());
  }
  template <class T>
  static void read(const nlohmann::json& j, std::vector<T>& list) {
    if (!j.is_array()) return;
    list.clear();
    for (const auto& item : j) {
      T value{};
      read(item, value);
      list.push_back(std::move(value));
    }
  }
  // null: absent; an object: present.
  template <Record T>
  static void read(const nlohmann::json& j, std::optional<T>& record) {
    if (j.is_null()) {
      record.reset();
    } else if (j.is_object()) {
      T value{};
      read(j, value);
      record = std::move(value);
    }
  }
  template <Record T>
  static void read(const nlohmann::json& j, T& record) {
    if (!j.is_object()) return;
    Reader r(j);
    record.fields(r);
  }

 private:
  // Whole numbers in range; a fraction is cut.
  template <class I>
  static void readInteger(const nlohmann::json& j, I& v) {
    if (j.is_number_unsigned()) {
      uint64_t u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<I>::max())) v = static_cast<I>(u);
    } else if (j.is_number_integer()) {
      int64_t i = j.get<int64_t>();
      if (i >= std::numeric_limits<I>::min() && i <= std::numeric_limits<I>::max())
        v = static_cast<I>(i);
    } else if (j.is_number_float()) {
      double d = std::trunc(j.get<double>());
      if (std::isfinite(d) && d >= static_cast<double>(std::numeric_limits<I>::min()) &&
          d < -static_cast<double>(std::numeric_limits<I>::min()))
        v = static_cast<I>(d);
    }
  }

  const nlohmann::json& in_;
};

}  // namespace pobo::json_fields
