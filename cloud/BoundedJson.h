#pragma once
// Reads a JSON text as a stream of tokens and counts it, building nothing: how many scalar
// values and how many objects and arrays it holds, and how deep it nests. The count stops as
// soon as a limit is passed, so a huge body costs one pass over its first bytes, never a
// parsed tree in proportion to its size. Writes are measured this way before anything else
// looks at them.
#include <cstddef>
#include <string_view>

namespace pobo::cloud {

struct JsonLimits {
  size_t maxScalars = 0;     // strings, numbers, booleans and nulls
  size_t maxContainers = 0;  // objects and arrays
  size_t maxDepth = 0;       // nesting of objects and arrays (a bare scalar is depth 0)
};

struct JsonMeasure {
  enum class Result { Ok, Malformed, TooMany, TooDeep };
  Result result = Result::Ok;
  size_t scalars = 0;
  size_t containers = 0;
  size_t depth = 0;  // deepest nesting seen
};

JsonMeasure measureJson(std::string_view text, const JsonLimits& limits);

}  // namespace pobo::cloud
