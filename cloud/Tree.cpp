/*
 * Turns paths and JSON values into the tree form the database stores. Path text goes through
 * splitPath, which decodes and checks each key; a value goes through normalize, which resolves
 * server values, drops empty nodes and refuses what cannot be stored. flatten then breaks the
 * normalized tree into one path and text per leaf. For answers, toWire gives the outward shape and
 * etagOf hashes it.
 */
#include "cloud/Tree.h"

#include <cmath>
#include <limits>
#include <optional>

#include "cloud/Sha256.h"
#include "platform/services/CloudDatabase.h"
#include "platform/text/Utf8.h"

namespace pobo::cloud {

// Keys are joined without escaping, which is unambiguous only because validKey refuses '/'.
std::string encodePath(const Path& path) {
  std::string out;
  for (const auto& k : path) {
    out += '/';
    out += k;
  }
  return out;
}

std::string displayPath(const Path& path) {
  return path.empty() ? "/" : encodePath(path);
}

bool isPrefix(const Path& prefix, const Path& path) {
  if (prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (prefix[i] != path[i]) return false;
  return true;
}

std::string utf8Prefix(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return utf8::valid(text) ? text : std::string();
  // text[end] is the first byte left out. For "aé" (61 C3 A9) and a limit of 2 it is the
  // continuation byte A9, so end drops to 1 and "a" is returned.
  size_t end = maxBytes;
  // Back off continuation bytes so no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out = text.substr(0, end);
  return utf8::valid(out) ? out : std::string();
}

// The length limit counts bytes, not characters. '/' must stay out because it separates keys in
// storage paths and bounds the range scans over descendants.
bool validKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  for (char ch : key) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '.':
      case '$':
      case '#':
      case '[':
      case ']':
      case '/':
        return false;
      default:
        break;
    }
  }
  return utf8::valid(key);
}

std::optional<std::string> percentDecode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow the '%': "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<Path> splitPath(std::string_view raw, bool percentEncoded) {
  Path out;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t slash = raw.find('/', start);
    if (slash == std::string_view::npos) slash = raw.size();
    std::string_view part = raw.substr(start, slash - start);
    if (!part.empty()) {
      std::string key;
      if (percentEncoded) {
        // Decoding comes after splitting and before validKey, so "a%2Fb" becomes the single key
        // "a/b" and is refused instead of being read as two levels.
        auto decoded = percentDecode(part);
        if (!decoded) return std::nullopt;
        key = std::move(*decoded);
      } else {
        key = std::string(part);
      }
      if (!validKey(key)) return std::nullopt;
      out.push_back(std::move(key));
      if (out.size() > kMaxDepth) return std::nullopt;
    }
    start = slash + 1;
  }
  return out;
}

std::optional<int64_t> arrayIndex(std::string_view key) {
  return databaseArrayIndex(key);
}

Json toWire(const Json& tree) {
  return databaseWireForm(tree);
}

std::string etagOf(const Json& wire) {
  if (wire.is_null()) return "null_etag";
  // dump writes object keys in sorted order, so equal trees hash alike whatever order they were
  // built in.
  auto digest = sha256(wire.dump());
  return base64(digest.data(), digest.size());
}

namespace {

const Json kNull;

// An integer JSON value as int64 (nlohmann reads non-negative integers as unsigned).
std::optional<int64_t> asInt64(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

Json resolveServerValue(const Json& sv, const Json& current, int64_t nowMillis) {
  if (sv.is_string() && sv.get<std::string>() == "timestamp") return nowMillis;
  if (sv.is_object() && sv.size() == 1 && sv.contains("increment") && sv["increment"].is_number()) {
    const Json& by = sv["increment"];
    if (!current.is_number()) return by;
    if (current.is_number_integer() && by.is_number_integer()) {
      auto a = asInt64(current), b = asInt64(by);
      int64_t sum = 0;
      if (!a || !b || __builtin_add_overflow(*a, *b, &sum))
        throw WriteRefused{"Invalid data; the increment overflows a 64-bit integer."};
      return sum;
    }
    double sum = current.get<double>() + by.get<double>();
    if (!std::isfinite(sum)) throw WriteRefused{"Invalid data; the increment overflows."};
    return sum;
  }
  throw WriteRefused{"Invalid data; couldn't parse JSON object. Unknown server value."};
}

}  // namespace

// Recurses with `current` descending in step, so an increment deep inside meets the number at its
// own place. `depth` is the length of this node's path: 1 for a child of the root.
Json normalize(const Json& in, const Json& current, int64_t nowMillis, size_t depth) {
  switch (in.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return nullptr;
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return in;
    case Json::value_t::number_float:
      if (!std::isfinite(in.get<double>()))
        throw WriteRefused{"Invalid data; couldn't parse JSON object, array, or value."};
      return in;
    case Json::value_t::string:
      if (in.get_ref<const std::string&>().size() > kMaxStringBytes)
        throw WriteRefused{"Data to write exceeds the maximum size of a string value."};
      return in;
    case Json::value_t::binary:
      throw WriteRefused{"Invalid data; couldn't parse JSON object, array, or value."};
    case Json::value_t::array:
    case Json::value_t::object:
      break;
  }
  // Must come before the key check, where validKey would refuse ".sv" for its dot.
  if (in.is_object() && in.contains(".sv")) {
    if (in.size() != 1) throw WriteRefused{"Invalid data; couldn't parse JSON object."};
    return resolveServerValue(in[".sv"], current, nowMillis);
  }
  // At depth 32 a scalar has already been accepted above; a container is refused because its
  // children would sit at level 33.
  if (depth >= kMaxDepth) throw WriteRefused{"Invalid data; path is deeper than 32 levels."};
  Json out = Json::object();
  auto child = [&](const std::string& key, const Json& value) {
    const Json& cur = current.is_object() && current.contains(key) ? current[key] : kNull;
    Json n = normalize(value, cur, nowMillis, depth + 1);
    // Leaving out nulls lets emptiness travel upward: {"a": {"b": null}} makes "a" null and then
    // the whole value null. In an array the other indexes stay as they are, so [5, null, 7] keeps
    // "0" and "2".
    if (!n.is_null()) out[key] = std::move(n);
  };
  if (in.is_array()) {
    for (size_t i = 0; i < in.size(); ++i) child(std::to_string(i), in[i]);
  } else {
    for (auto it = in.begin(); it != in.end(); ++it) {
      if (!validKey(it.key()))
        throw WriteRefused{"Invalid data; couldn't parse key beginning at \"" +
                           utf8Prefix(it.key(), 40) + "\"."};
      child(it.key(), it.value());
    }
  }
  if (out.empty()) return nullptr;
  return out;
}

// The result points into `tree`, so it must not outlive it. A scalar met before the path ends
// gives nullptr, as does a null at its end.
const Json* descend(const Json& tree, const Path& rel) {
  const Json* at = &tree;
  for (const auto& k : rel) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(k);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at->is_null() ? nullptr : at;
}

// Expects normalized input, since an array would be written whole as one leaf. With base "/x",
// {"a": {"b": 1}} gives ("/x/a/b", "1").
void flatten(const Json& tree, const std::string& base,
             std::vector<std::pair<std::string, std::string>>& out) {
  if (tree.is_null()) return;
  if (!tree.is_object()) {
    out.emplace_back(base, tree.dump());
    return;
  }
  for (auto it = tree.begin(); it != tree.end(); ++it)
    flatten(it.value(), base + "/" + it.key(), out);
}

}  // namespace pobo::cloud
