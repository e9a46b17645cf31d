#pragma once
// The database's value model: a tree of keyed nodes whose leaves are JSON scalars.
// Arrays are stored as children "0", "1", ...; empty nodes do not exist.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pobo::cloud {

using Json = nlohmann::json;
using Path = std::vector<std::string>;

constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxKeyBytes = 768;
constexpr size_t kMaxStringBytes = 10 * 1024 * 1024;

// Storage form of a path: "" for the root, "/a/b" below it. Keys never hold '/', so every
// descendant of P sorts in [P + "/", P + "0").
std::string encodePath(const Path& path);
// For messages: "/" for the root.
std::string displayPath(const Path& path);
bool isPrefix(const Path& prefix, const Path& path);

bool validKey(std::string_view key);
// At most maxBytes of text, never cutting a character (messages quote keys); "" when the text
// is not UTF-8 at all.
std::string utf8Prefix(const std::string& text, size_t maxBytes);
// Percent-decodes one path segment ('+' stays '+').
std::optional<std::string> percentDecode(std::string_view s);
// "a/b/c" (segments percent-decoded, empty segments skipped) into keys; nullopt when a key
// is invalid or the path is deeper than kMaxDepth.
std::optional<Path> splitPath(std::string_view raw, bool percentEncoded);

// Canonical non-negative integer key ("0", "7", "12"; not "07"), as its value.
std::optional<int64_t> arrayIndex(std::string_view key);
// The wire form of a stored tree: objects whose keys satisfy the array rule become arrays.
Json toWire(const Json& tree);
// Hash of the canonical JSON of the wire form; "null_etag" for a missing node.
std::string etagOf(const Json& wire);

// Turns an incoming JSON value into the stored tree form (null when it is empty), checking
// keys, sizes and depth, and resolving server values against `current` (the node's value
// before the write, may be null) and `nowMillis`. Throws WriteRefused with the error text.
struct WriteRefused {
  std::string message;
};
Json normalize(const Json& in, const Json& current, int64_t nowMillis, size_t depth);

// Subtree of `tree` at `rel` (null when absent).
const Json* descend(const Json& tree, const Path& rel);

// Every leaf below `tree` as (storage path, scalar JSON text).
void flatten(const Json& tree, const std::string& base,
             std::vector<std::pair<std::string, std::string>>& out);

}  // namespace pobo::cloud
