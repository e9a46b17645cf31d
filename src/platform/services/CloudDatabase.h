#pragma once
// The cloud realtime JSON database, as the game sees it.
//
// Contract:
// - A DatabaseReference is a small immutable value (database + path); copy it freely and use
//   it from any thread. child() never fails at once: a key the service would refuse makes a
//   reference that carries the error, and every operation on it fails without sending anything
//   (reads and transactions through their completion, writes with an error line in the log).
// - Every completion and every transaction body runs on the database's worker threads, never
//   on the caller's stack. A transaction body may run several times for one transaction.
// - Writes are sent and not awaited; the optional WriteDone says how they ended. Operations of
//   one database reach the service in the order they were issued: a write is not overtaken by
//   a later read, write or transaction.
// - A listener (listen, listenEvents) follows a node's value until it is stopped: its callbacks
//   run on the completion threads, one at a time and in order for one listener. It reconnects
//   by itself after a dropped connection; onEnd runs once when it ends for good.
// - Children come in the database's key order (32-bit integer keys numerically first, then
//   the others by bytes); query answers come in the query's order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pobo {

// Why the service would refuse this key, or "" when it is a valid key.
std::string databaseKeyError(const std::string& key);
// Why the service would refuse this value written at that depth (the number of keys in its
// path), or "": NaN and infinities, bad keys inside, too deep, text over 10 MB.
std::string databaseValueError(const nlohmann::json& value, size_t depth);
// A canonical list index ("0", "7", "12"; not "07", at most 9 digits), as its value.
std::optional<int64_t> databaseArrayIndex(std::string_view key);
// How the service shows a tree of objects: an object whose keys are all list indexes, the
// largest below twice their number, comes as a list (gaps null), at every depth.
nlohmann::json databaseWireForm(const nlohmann::json& tree);
// The other way: lists become objects keyed "0", "1", ... (nulls dropped), at every depth.
nlohmann::json databaseTreeForm(const nlohmann::json& wire);
// The database's key order.
bool databaseKeyLess(const std::string& a, const std::string& b);
// Order of values for orderBy a child: null, false, true, numbers, strings, objects.
// Returns <0, 0 or >0.
int databaseValueCompare(const nlohmann::json& a, const nlohmann::json& b);

class DataSnapshot {
 public:
  DataSnapshot() = default;  // nothing there
  DataSnapshot(std::string key, nlohmann::json value);
  // Children in the given order (a query's answer).
  DataSnapshot(std::string key, nlohmann::json value, std::vector<std::string> order);

  const std::string& key() const { return key_; }
  bool exists() const;
  size_t childrenCount() const;
  std::vector<DataSnapshot> children() const;
  bool hasChild(const std::string& key) const;
  DataSnapshot child(const std::string& key) const;  // absent child: a snapshot that !exists()
  // The value as the service returned it (arrays stay arrays); null when absent.
  const nlohmann::json& value() const;
  std::string json() const;  // compact JSON text, "null" when absent
  // The value as text: strings as they are, integers in decimal, other numbers in their
  // shortest form ("12.5", 300.0 as "300"), booleans "True"/"False", absent "",
  // objects and arrays as JSON text.
  std::string text() const;

 private:
  DataSnapshot(std::string key, std::shared_ptr<const nlohmann::json> root,
               const nlohmann::json* node);
  std::vector<std::string> childKeys() const;
  std::string key_;
  std::shared_ptr<const nlohmann::json> root_;  // children share their parent's tree
  const nlohmann::json* node_ = nullptr;
  std::vector<std::string> order_;
};

struct ReadResult {
  DataSnapshot snapshot;
  std::string error;  // "" on success
  bool failed() const { return !error.empty(); }
};
using ReadDone = std::function<void(const ReadResult&)>;
using WriteDone = std::function<void(const std::string& error)>;  // "" on success

// What a transaction body decides for the value it was given.
struct TransactionResult {
  bool abort = false;
  nlohmann::json value;
  static TransactionResult success(nlohmann::json v) { return {false, std::move(v)}; }
  static TransactionResult aborted() { return {true, nullptr}; }
};
// Receives the node's current value (null when absent; lists as JSON arrays).
using TransactionBody = std::function<TransactionResult(const nlohmann::json& current)>;
struct TransactionOutcome {
  bool committed = false;  // false on abort and on error
  DataSnapshot snapshot;   // the value written, or the last value seen
  std::string error;       // "" when committed or aborted
  int tries = 0;           // times the body ran
  bool failed() const { return !error.empty(); }
};
using TransactionDone = std::function<void(const TransactionOutcome&)>;

struct QuerySpec {
  std::string orderByChild;  // a child key or path
  std::optional<nlohmann::json> equalTo;
  int limitToFirst = 0;  // 0: no limit
};

// One change of a streamed node. `path` is relative to the node ("/" is the node itself).
//   Put          the value at path becomes data (null deletes it); a stream's first event, and
//                the first after each reconnect, is a Put of "/" with the whole value
//   Patch        for each key K of data (itself a path below path), the value at path/K
//                becomes data[K]
//   Cancel       the database no longer allows this read; the stream ends
//   AuthRevoked  the credential went stale (data: the service's text); the listener
//                reconnects with a fresh one
struct StreamEvent {
  enum class Kind { Put, Patch, Cancel, AuthRevoked };
  Kind kind;
  std::string path;
  nlohmann::json data;
};
using StreamEventDone = std::function<void(const StreamEvent&)>;
using StreamEnd = std::function<void(const std::string& why)>;

// What listen() returns. Destroying the last handle stops the stream too.
class DatabaseListener {
 public:
  virtual ~DatabaseListener();
  // Idempotent and thread-safe. Waits for a callback running on another thread; after it
  // returns no callback of this listener runs any more. Runs onEnd("Stopped") on the calling
  // thread when the stream had not ended yet (called from inside a callback: right there).
  virtual void stop() = 0;
};

// The delivery side of one listener, fed by a backend (any thread) and drained on the
// database's completion threads in order, never two callbacks at once.
class StreamChannel {
 public:
  using Post = std::function<void(std::function<void()>)>;
  StreamChannel(Post post, StreamEventDone onEvent, StreamEnd onEnd);
  ~StreamChannel();

  // Queue an event; dropped once the stream has ended or stopped.
  void event(StreamEvent e);
  // The stream ended for good; onEnd(why) follows the events queued before it.
  void end(std::string why);
  void stop();
  bool over() const;
  // Runs once when the listener is stopped or ends: the backend closes its connection here.
  // Runs at once when that has already happened.
  void onClose(std::function<void()> fn);
  // A handle whose destruction stops this channel.
  static std::shared_ptr<DatabaseListener> handle(std::shared_ptr<StreamChannel> channel);

 private:
  struct State;
  void drain();
  void closed();
  std::shared_ptr<State> state_;
};

class CloudDatabase;
class DatabaseQuery;

class DatabaseReference {
 public:
  DatabaseReference() = default;  // refers to nothing: every operation fails

  DatabaseReference child(const std::string& key) const;
  DatabaseReference childPath(const std::string& path) const;  // "a/b/c", each key checked
  std::string key() const;                                     // "" for the root
  std::string path() const;  // keys joined by "/", "" for the root
  const std::vector<std::string>& keys() const { return keys_; }
  const std::string& error() const { return error_; }  // why this reference is refused
  bool valid() const { return db_ && error_.empty(); }

  void getValue(ReadDone done) const;
  void setInt(int64_t value, WriteDone done = {}) const;
  void setFloat(float value, WriteDone done = {}) const;  // written in the float's shortest form
  void setText(const std::string& value, WriteDone done = {}) const;
  void setValue(const nlohmann::json& value, WriteDone done = {}) const;
  void setRawJson(const std::string& json, WriteDone done = {}) const;  // sent as given
  // A multi-path update: every key of `values` is a path below this node ("a/b" reaches a
  // grandchild) whose value replaces what is there (null deletes it); children not named stay.
  // The service applies all of it or none of it. Refused before sending: a value that is not
  // an object, a bad key in a path, a path inside another path of the same update. Floats
  // should come as floatJson-style shortest numbers. An empty update succeeds at once.
  void updateChildren(const nlohmann::json& values, WriteDone done = {}) const;
  DatabaseQuery orderByChild(const std::string& child) const;
  void runTransaction(TransactionBody body, TransactionDone done = {}) const;

  // Follows this node: onValue gets its whole current value (null when absent) after the
  // first put and after each later change, applied to a local copy (objects only: a list
  // comes as an object keyed "0", "1", ... once changed below). Reconnects by itself and
  // takes the new stream's first put as the whole value. onEnd runs once when the stream
  // ends for good: cancelled by the rules, stop(), refused reference or credential.
  std::shared_ptr<DatabaseListener> listen(std::function<void(const nlohmann::json& value)> onValue,
                                           StreamEnd onEnd = {}) const;
  // The raw events (Cancel and AuthRevoked included), same threads and ending.
  std::shared_ptr<DatabaseListener> listenEvents(StreamEventDone onEvent,
                                                 StreamEnd onEnd = {}) const;

 private:
  friend class CloudDatabase;
  friend class DatabaseQuery;
  DatabaseReference withError(std::string error) const;
  void refuseWrite(const std::string& why, const WriteDone& done) const;
  void write(std::string json, const nlohmann::json& value, WriteDone done) const;
  std::shared_ptr<CloudDatabase> db_;
  std::vector<std::string> keys_;
  std::string error_;
};

class DatabaseQuery {
 public:
  DatabaseQuery equalTo(nlohmann::json value) const;  // text, number, boolean or null
  DatabaseQuery limitToFirst(int n) const;
  void getValue(ReadDone done) const;
  const QuerySpec& spec() const { return spec_; }
  const DatabaseReference& reference() const { return ref_; }

 private:
  friend class DatabaseReference;
  DatabaseReference ref_;
  QuerySpec spec_;
  std::string error_;
};

// A backend: the REST client, or a test double. Operations arrive with checked keys.
class CloudDatabase : public std::enable_shared_from_this<CloudDatabase> {
 public:
  virtual ~CloudDatabase() = default;

  DatabaseReference root();

  virtual void read(const std::vector<std::string>& keys, const QuerySpec* query,
                    ReadDone done) = 0;
  virtual void write(const std::vector<std::string>& keys, std::string json, WriteDone done) = 0;
  // The multi-path update of the checked `json` object at the node (keys hold '/').
  virtual void update(const std::vector<std::string>& keys, std::string json, WriteDone done) = 0;
  virtual void transaction(const std::vector<std::string>& keys, TransactionBody body,
                           TransactionDone done) = 0;
  // Streams the node's changes until the handle is stopped (the contract of
  // DatabaseReference::listenEvents). The default refuses: onEnd says so.
  virtual std::shared_ptr<DatabaseListener> listen(const std::vector<std::string>& keys,
                                                   StreamEventDone onEvent, StreamEnd onEnd);
  // Runs fn on the database's completion threads (refusals complete there too).
  virtual void complete(std::function<void()> fn) = 0;
  // Runs fn on a completion thread once every operation issued before this call has ended
  // (a program that quits waits for its last writes this way).
  virtual void whenDone(std::function<void()> fn) = 0;
};

// Deepest path the service takes, and its longest key in bytes.
inline constexpr int kMaxDatabaseDepth = 32;
inline constexpr size_t kMaxDatabaseKeyBytes = 768;

}  // namespace pobo
