#include "platform/services/CloudDatabase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/log/Log.h"
#include "platform/text/Utf8.h"
#include "platform/thread/WorkerPool.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

// The key as it can be shown in an error line.
std::string shown(const std::string& key) {
  std::string cut = key.size() > 48 ? key.substr(0, 48) + "..." : key;
  // The cut counts bytes and may split a character, and the key itself may be bad UTF-8; the
  // replace handler keeps dump from throwing on either.
  return Json(cut).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Accepts only the canonical decimal form of a 32-bit integer, so two different keys never give
// the same number. The limit of 11 characters fits "-2147483648" and keeps stoll from overflowing;
// "2147483648" is out of range and stays text.
bool int32Key(const std::string& k, int64_t& out) {
  if (k.empty() || k.size() > 11) return false;
  size_t i = k[0] == '-' ? 1 : 0;
  if (i == k.size()) return false;
  if (k[i] == '0' && (k.size() > i + 1 || i == 1)) return false;  // no leading zeros, no "-0"
  for (size_t j = i; j < k.size(); ++j)
    if (k[j] < '0' || k[j] > '9') return false;
  int64_t v = std::stoll(k);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = v;
  return true;
}

bool arrayIndex(const std::string& k, size_t size, size_t& out) {
  int64_t v;
  if (!int32Key(k, v) || v < 0 || static_cast<uint64_t>(v) >= size) return false;
  out = static_cast<size_t>(v);
  return true;
}

const Json& nullJson() {
  static const Json n;
  return n;
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and "" gives one empty part. The result is
// never empty, which DataSnapshot::child relies on when it takes back().
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    out.push_back(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string trimSlashes(const std::string& path) {
  size_t a = path.find_first_not_of('/');
  if (a == std::string::npos) return "";
  size_t b = path.find_last_not_of('/');
  return path.substr(a, b - a + 1);
}

// A reference without a database still has to answer its callback, so the shared worker pool
// stands in.
void completeOn(const std::shared_ptr<CloudDatabase>& db, std::function<void()> fn) {
  if (db)
    db->complete(std::move(fn));
  else
    WorkerPool::shared().submit(std::move(fn));
}

// Shortest text that reads back as the same float: 0.1f gives "0.1", where widening to double
// first would give 0.10000000149011612.
std::string shortestFloat(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// ---- keys, values and order ----

std::string databaseKeyError(const std::string& key) {
  if (key.empty()) return "Invalid key: empty";
  if (key.size() > kMaxDatabaseKeyBytes)
    return "Invalid key " + shown(key) + ": longer than 768 bytes";
  if (!utf8::valid(key)) return "Invalid key " + shown(key) + ": not valid UTF-8";
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7F) return "Invalid key " + shown(key) + ": holds a control character";
    if (c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/')
      return "Invalid key " + shown(key) + ": holds '" + std::string(1, static_cast<char>(c)) + "'";
  }
  return "";
}

std::string databaseValueError(const Json& value, size_t depth) {
  if (depth > static_cast<size_t>(kMaxDatabaseDepth)) return "Path deeper than 32 levels";
  switch (value.type()) {
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return "NaN and infinities are refused";
      return "";
    case Json::value_t::string:
      if (value.get_ref<const std::string&>().size() > 10 * 1024 * 1024)
        return "Text longer than 10 MB";
      if (!utf8::valid(value.get_ref<const std::string&>())) return "Text is not valid UTF-8";
      return "";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return "Not a JSON value";
    case Json::value_t::object:
      for (auto& [k, v] : value.items()) {
        if (k == ".sv") continue;  // a server value: the service checks it
        if (k != ".value" && k != ".priority") {
          if (auto e = databaseKeyError(k); !e.empty()) return e;
        }
        if (auto e = databaseValueError(v, depth + 1); !e.empty()) return e;
      }
      return "";
    case Json::value_t::array:
      for (auto& v : value)
        if (auto e = databaseValueError(v, depth + 1); !e.empty()) return e;
      return "";
    default:
      return "";
  }
}

// Integer keys come first, by number, then the others by bytes: "2", "10", "a". Plain text order
// would put "10" before "2".
bool databaseKeyLess(const std::string& a, const std::string& b) {
  int64_t ia = 0, ib = 0;
  bool na = int32Key(a, ia), nb = int32Key(b, ib);
  if (na && nb) return ia < ib;
  if (na != nb) return na;
  return a < b;
}

// Orders by kind first: null, false, true, numbers, text, then objects and arrays, which all
// compare equal to each other.
int databaseValueCompare(const Json& a, const Json& b) {
  auto rank = [](const Json& v) {
    if (v.is_null()) return 0;
    if (v.is_boolean()) return v.get<bool>() ? 2 : 1;
    if (v.is_number()) return 3;
    if (v.is_string()) return 4;
    return 5;
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 3) {
    // Integers of the same signedness are compared exactly; as doubles, 9007199254740992 and
    // 9007199254740993 would become equal. Other number pairs go through double.
    if (a.is_number_integer() && b.is_number_integer() &&
        a.is_number_unsigned() == b.is_number_unsigned()) {
      if (a.is_number_unsigned()) {
        auto x = a.get<uint64_t>(), y = b.get<uint64_t>();
        return x < y ? -1 : x > y ? 1 : 0;
      }
      auto x = a.get<int64_t>(), y = b.get<int64_t>();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (ra == 4) {
    int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return 0;
}

// ---- snapshots ----

DataSnapshot::DataSnapshot(std::string key, Json value)
    : key_(std::move(key)), root_(std::make_shared<const Json>(std::move(value))) {
  // Points into the shared tree, not into this object, so copies of the snapshot stay valid.
  node_ = root_.get();
}

DataSnapshot::DataSnapshot(std::string key, Json value, std::vector<std::string> order)
    : DataSnapshot(std::move(key), std::move(value)) {
  // This order replaces key order in childKeys. Snapshots made by child() do not inherit it, and
  // an empty list means key order.
  order_ = std::move(order);
}

DataSnapshot::DataSnapshot(std::string key, std::shared_ptr<const Json> root, const Json* node)
    : key_(std::move(key)), root_(std::move(root)), node_(node) {}

const Json& DataSnapshot::value() const {
  return node_ ? *node_ : nullJson();
}

// Null entries are skipped, so the array [null, "a"] has the single key "1". With an explicit
// order, keys without an existing child are dropped.
std::vector<std::string> DataSnapshot::childKeys() const {
  std::vector<std::string> keys;
  if (!node_) return keys;
  if (!order_.empty()) {
    for (auto& k : order_)
      if (child(k).exists()) keys.push_back(k);
    return keys;
  }
  if (node_->is_object()) {
    for (auto& [k, v] : node_->items())
      if (!v.is_null()) keys.push_back(k);
    std::sort(keys.begin(), keys.end(), databaseKeyLess);
  } else if (node_->is_array()) {
    for (size_t i = 0; i < node_->size(); ++i)
      if (!(*node_)[i].is_null()) keys.push_back(std::to_string(i));
  }
  return keys;
}

// An object or array with nothing but nulls counts as missing, like null itself.
bool DataSnapshot::exists() const {
  if (!node_ || node_->is_null()) return false;
  if (node_->is_structured()) return !childKeys().empty();
  return true;
}

size_t DataSnapshot::childrenCount() const {
  return childKeys().size();
}

std::vector<DataSnapshot> DataSnapshot::children() const {
  std::vector<DataSnapshot> out;
  for (auto& k : childKeys()) out.push_back(child(k));
  return out;
}

bool DataSnapshot::hasChild(const std::string& key) const {
  return child(key).exists();
}

// Walks a slash-separated path through objects and arrays. A missing step ends in a snapshot with
// a null node rather than an error, still carrying the last key and sharing the root, which keeps
// the tree alive.
DataSnapshot DataSnapshot::child(const std::string& key) const {
  auto parts = splitPath(trimSlashes(key));
  const Json* at = node_;
  for (auto& part : parts) {
    if (!at) break;
    if (at->is_object()) {
      auto it = at->find(part);
      at = it == at->end() ? nullptr : &*it;
    } else if (size_t i; at->is_array() && arrayIndex(part, at->size(), i)) {
      at = &(*at)[i];
    } else {
      at = nullptr;
    }
  }
  return DataSnapshot(parts.back(), root_, at);
}

std::string DataSnapshot::json() const {
  return value().dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string DataSnapshot::text() const {
  const auto& v = value();
  switch (v.type()) {
    case Json::value_t::null:
      return "";
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::boolean:
      return v.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
      return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // Whole numbers below 1e15 are printed without fraction or exponent: 100000.0 gives
      // "100000", where to_chars would choose "1e+05". Negative zero prints as "0".
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d == 0 ? 0.0 : d);
        return buf;
      }
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
    default:
      return json();
  }
}

// ---- references ----

DatabaseReference CloudDatabase::root() {
  DatabaseReference r;
  // Needs a database already held by a shared_ptr; the reference then keeps it alive.
  r.db_ = shared_from_this();
  return r;
}

// Only the first error is kept, and child() returns a failed reference as it is, so
// child("a.b").child("c") still reports "a.b".
DatabaseReference DatabaseReference::withError(std::string error) const {
  DatabaseReference r = *this;
  if (r.error_.empty()) r.error_ = std::move(error);
  return r;
}

DatabaseReference DatabaseReference::child(const std::string& key) const {
  if (!error_.empty()) return *this;
  if (!db_) return withError("No database");
  if (auto e = databaseKeyError(key); !e.empty()) return withError(e);
  if (keys_.size() + 1 > static_cast<size_t>(kMaxDatabaseDepth))
    return withError("Path deeper than 32 levels");
  DatabaseReference r = *this;
  r.keys_.push_back(key);
  return r;
}

// Equals a chain of child() calls. Outer slashes are ignored, but "a//b" or an empty path fails
// with the empty key error.
DatabaseReference DatabaseReference::childPath(const std::string& path) const {
  DatabaseReference r = *this;
  for (auto& key : splitPath(trimSlashes(path))) r = r.child(key);
  return r;
}

std::string DatabaseReference::key() const {
  return keys_.empty() ? "" : keys_.back();
}

std::string DatabaseReference::path() const {
  std::string p;
  for (auto& k : keys_) p += (p.empty() ? "" : "/") + k;
  return p;
}

void DatabaseReference::getValue(ReadDone done) const {
  if (!valid()) {
    std::string why = db_ ? error_ : "No database";
    completeOn(db_, [done = std::move(done), why, key = key()] {
      if (done) done(ReadResult{DataSnapshot(key, nullptr), why});
    });
    return;
  }
  db_->read(keys_, nullptr, std::move(done));
}

void DatabaseReference::refuseWrite(const std::string& why, const WriteDone& done) const {
  Log::error("Database write to " + path() + " refused: " + why);
  if (done) completeOn(db_, [done, why] { done(why); });
}

// The text is what gets sent; value serves only for the checks and must describe the same data.
// The callback captures the path by value, so a failure can be logged after this reference is
// gone.
void DatabaseReference::write(std::string text, const Json& value, WriteDone done) const {
  if (!valid()) return refuseWrite(db_ ? error_ : "No database", done);
  if (auto e = databaseValueError(value, keys_.size()); !e.empty()) return refuseWrite(e, done);
  db_->write(keys_, std::move(text),
             [done = std::move(done), where = path()](const std::string& e) {
               if (!e.empty()) Log::error("Database write to " + where + " failed: " + e);
               if (done) done(e);
             });
}

void DatabaseReference::setInt(int64_t value, WriteDone done) const {
  write(std::to_string(value), Json(value), std::move(done));
}

void DatabaseReference::setFloat(float value, WriteDone done) const {
  // Must come before the text is parsed: "inf" and "nan" are not JSON, and Json::parse would
  // throw.
  if (!std::isfinite(value)) return refuseWrite("NaN and infinities are refused", done);
  std::string text = shortestFloat(value);
  write(text, Json::parse(text), std::move(done));
}

void DatabaseReference::setText(const std::string& value, WriteDone done) const {
  setValue(Json(value), std::move(done));
}

void DatabaseReference::setValue(const Json& value, WriteDone done) const {
  std::string text;
  try {
    // Throws on bad UTF-8. It would write NaN as null without complaint, so the check of value
    // inside write() is what refuses NaN.
    text = value.dump();
  } catch (const Json::exception&) {
    return refuseWrite("Text is not valid UTF-8", done);
  }
  write(std::move(text), value, std::move(done));
}

void DatabaseReference::setRawJson(const std::string& text, WriteDone done) const {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return refuseWrite("Not valid JSON", done);
  // Sends the caller's own text, keeping its spacing and number spelling; the parsed value is used
  // only for checking.
  write(text, value, std::move(done));
}

void DatabaseReference::updateChildren(const Json& values, WriteDone done) const {
  if (!valid()) return refuseWrite(db_ ? error_ : "No database", done);
  if (!values.is_object()) return refuseWrite("An update is an object of paths", done);
  // Nothing to change counts as success, without a call to the backend.
  if (values.empty()) {
    if (done) completeOn(db_, [done] { done(""); });
    return;
  }
  std::vector<std::vector<std::string>> paths;
  Json body = Json::object();
  for (const auto& [path, value] : values.items()) {
    std::string rel = trimSlashes(path);
    std::vector<std::string> keys = splitPath(rel);
    for (const auto& key : keys)
      if (auto e = databaseKeyError(key); !e.empty()) return refuseWrite(path + ": " + e, done);
    // Each path is relative to this reference, so both key counts use up the same depth limit.
    size_t depth = keys_.size() + keys.size();
    if (depth > static_cast<size_t>(kMaxDatabaseDepth))
      return refuseWrite("Path deeper than 32 levels", done);
    if (auto e = databaseValueError(value, depth); !e.empty())
      return refuseWrite(path + ": " + e, done);
    paths.push_back(std::move(keys));
    body[rel] = value;
  }
  // The service refuses an update in which one path holds another.
  std::sort(paths.begin(), paths.end());
  // After sorting by parts, a path is directly followed by one it contains, if there is one, so
  // comparing neighbours is enough. "a" and "a/b" clash, "a/b" and "a/bc" do not, and "a" with
  // "/a" is caught as equal after trimming.
  for (size_t i = 0; i + 1 < paths.size(); ++i) {
    const auto& a = paths[i];
    const auto& b = paths[i + 1];
    if (a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin()))
      return refuseWrite("A path of the update lies inside another", done);
  }
  std::string text;
  try {
    text = body.dump();
  } catch (const Json::exception&) {
    return refuseWrite("Text is not valid UTF-8", done);
  }
  db_->update(keys_, std::move(text),
              [done = std::move(done), where = path()](const std::string& e) {
                if (!e.empty()) Log::error("Database update of " + where + " failed: " + e);
                if (done) done(e);
              });
}

// The path may have several levels, such as "stats/score". A bad or empty one is stored as the
// query's error until getValue.
DatabaseQuery DatabaseReference::orderByChild(const std::string& childPath) const {
  DatabaseQuery q;
  q.ref_ = *this;
  q.spec_.orderByChild = trimSlashes(childPath);
  for (auto& key : splitPath(q.spec_.orderByChild)) {
    if (auto e = databaseKeyError(key); !e.empty()) {
      q.error_ = "orderBy: " + e;
      break;
    }
  }
  return q;
}

void DatabaseReference::runTransaction(TransactionBody body, TransactionDone done) const {
  if (!valid()) {
    std::string why = db_ ? error_ : "No database";
    completeOn(db_, [done = std::move(done), why] {
      if (done) done(TransactionOutcome{false, DataSnapshot(), why, 0});
    });
    return;
  }
  db_->transaction(keys_, std::move(body), std::move(done));
}

// ---- queries ----

DatabaseQuery DatabaseQuery::equalTo(Json value) const {
  DatabaseQuery q = *this;
  // Null is allowed. An earlier error is kept, and the value is stored even when refused, since
  // getValue stops on the error.
  if (value.is_structured() || value.is_binary())
    q.error_ = q.error_.empty() ? "equalTo takes text, a number, a boolean or null" : q.error_;
  else if (auto e = databaseValueError(value, 0); !e.empty() && q.error_.empty())
    q.error_ = "equalTo: " + e;
  q.spec_.equalTo = std::move(value);
  return q;
}

DatabaseQuery DatabaseQuery::limitToFirst(int n) const {
  DatabaseQuery q = *this;
  if (n < 1 && q.error_.empty()) q.error_ = "limitToFirst takes a positive count";
  q.spec_.limitToFirst = n;
  return q;
}

void DatabaseQuery::getValue(ReadDone done) const {
  // An error in the reference takes precedence over one in the query.
  std::string why = !ref_.valid() ? (ref_.db_ ? ref_.error_ : "No database") : error_;
  if (!why.empty()) {
    completeOn(ref_.db_, [done = std::move(done), why, key = ref_.key()] {
      if (done) done(ReadResult{DataSnapshot(key, nullptr), why});
    });
    return;
  }
  ref_.db_->read(ref_.keys_, &spec_, std::move(done));
}

}  // namespace pobo
