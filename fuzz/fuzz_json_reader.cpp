// The counting reader that measures a write's body before anything parses it, against the
// JSON parser itself on the same text: a text the reader passes parses, holding no more than
// it counted; one the parser refuses the reader refuses too; the count stops at its limits.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/BoundedJson.h"

namespace {

using Json = nlohmann::json;

void count(const Json& j, size_t depth, pobo::cloud::JsonMeasure& m) {
  if (!j.is_structured()) {
    ++m.scalars;
    return;
  }
  ++m.containers;
  if (depth + 1 > m.depth) m.depth = depth + 1;
  for (const auto& child : j) count(child, depth + 1, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const pobo::cloud::JsonLimits limits{64, 64, 8};
  const auto m = pobo::cloud::measureJson(text, limits);
  using R = pobo::cloud::JsonMeasure::Result;
  if (m.scalars > limits.maxScalars + 1 || m.containers > limits.maxContainers + 1 ||
      m.depth > limits.maxDepth + 1)
    __builtin_trap();  // counting goes on past a limit
  const Json parsed = Json::parse(text, nullptr, false);
  if (m.result == R::Ok) {
    if (parsed.is_discarded()) __builtin_trap();
    pobo::cloud::JsonMeasure again;
    count(parsed, 0, again);
    // A repeated key keeps one value in the tree: the reader counts at least what it holds.
    if (again.scalars > m.scalars || again.containers > m.containers || again.depth > m.depth)
      __builtin_trap();
  }
  if (parsed.is_discarded() && m.result == R::Ok) __builtin_trap();
  if (!parsed.is_discarded() && m.result == R::Malformed) __builtin_trap();
  return 0;
}
