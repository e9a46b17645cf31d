// The database's value model on any JSON: normalize, the wire form, ETags, leaves, and a
// query read from the first line ("orderBy=...&limitToFirst=...").
#include <cstdint>
#include <string>

#include "cloud/Query.h"
#include "cloud/Tree.h"
#include "platform/http/Http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pobo::cloud::Json;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t line = input.find('\n');
  std::string queryText = input.substr(0, line);
  std::string body = line == std::string::npos ? "" : input.substr(line + 1);
  Json in = Json::parse(body, nullptr, false);
  if (in.is_discarded()) return 0;
  Json tree;
  try {
    tree = pobo::cloud::normalize(in, Json(), 0, 0);
  } catch (const pobo::cloud::WriteRefused& e) {
    (void)Json(e.message).dump();  // the text must be valid UTF-8
    return 0;
  }
  Json wire = pobo::cloud::toWire(tree);
  (void)pobo::cloud::etagOf(wire);
  std::vector<std::pair<std::string, std::string>> leaves;
  pobo::cloud::flatten(tree, "", leaves);
  // normalize is idempotent on its own output.
  if (pobo::cloud::normalize(tree, Json(), 0, 0) != tree) __builtin_trap();
  try {
    auto q = pobo::cloud::parseQuery(pobo::parseQuery(queryText));
    (void)pobo::cloud::runQuery(q, tree).dump();
  } catch (const pobo::cloud::QueryError&) {
  }
  return 0;
}
