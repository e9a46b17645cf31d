// Listeners: the ordered, one-at-a-time delivery of a stream's events, and the local copy
// that turns put and patch events into whole values.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/services/CloudDatabase.h"
#include "platform/thread/WorkerPool.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

// Queue marker for the end of the stream; it travels behind the events so that onEnd cannot
// overtake them.
struct Ended {
  std::string why;
};

class ListenerHandle : public DatabaseListener {
 public:
  explicit ListenerHandle(std::shared_ptr<StreamChannel> channel) : channel_(std::move(channel)) {}
  ~ListenerHandle() override { channel_->stop(); }
  void stop() override { channel_->stop(); }

 private:
  std::shared_ptr<StreamChannel> channel_;
};

// Empty parts are skipped: "/a//b/" gives a, b, while "/" and "" give no keys, which setAt takes
// as the node itself.
std::vector<std::string> splitKeys(const std::string& path) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) keys.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return keys;
}

// Sets the value at `keys` below `node` (tree form: objects only; null deletes), dropping
// parents left empty.
void setAt(Json& node, const std::vector<std::string>& keys, size_t at, const Json& value) {
  if (at == keys.size()) {
    node = databaseTreeForm(value);
    return;
  }
  // A write below a plain value replaces that value with an object, but a delete below it has
  // nothing to remove and leaves it alone.
  if (!node.is_object()) {
    if (value.is_null()) return;
    node = Json::object();
  }
  auto it = node.find(keys[at]);
  if (it == node.end()) {
    if (value.is_null()) return;
    // The null is a placeholder that the recursive call fills in or turns into an object.
    it = node.emplace(keys[at], nullptr).first;
  }
  setAt(*it, keys, at + 1, value);
  // Pruning runs as the recursion unwinds. Deleting a/b from {"a":{"b":1}} empties a, which is
  // erased in turn, and the root becomes null, the form of an absent node.
  if (it->is_null() || (it->is_object() && it->empty())) node.erase(it);
  if (node.empty()) node = nullptr;
}

}  // namespace

DatabaseListener::~DatabaseListener() = default;

// Shared by the channel and its posted drain pass, so a pass still waiting in the pool stays valid
// after the channel is destroyed. The mutex guards the queue and flags; callbacks run with it
// released.
struct StreamChannel::State {
  Post post;
  StreamEventDone onEvent;
  StreamEnd onEnd;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::variant<StreamEvent, Ended>> queue;
  // True from the posting of a pass until it finishes, which keeps delivery to one pass at a time.
  bool draining = false;
  bool endQueued = false;   // no more events are taken
  bool endClaimed = false;  // onEnd has run or is about to
  bool stopped = false;     // nothing more is delivered
  std::thread::id running;  // the thread inside a callback, if any
  std::function<void()> onClose;
  bool closed = false;
};

StreamChannel::StreamChannel(Post post, StreamEventDone onEvent, StreamEnd onEnd)
    : state_(std::make_shared<State>()) {
  state_->post = post ? std::move(post)
                      : Post([](std::function<void()> fn) { WorkerPool::shared().submit(fn); });
  state_->onEvent = std::move(onEvent);
  state_->onEnd = std::move(onEnd);
}

StreamChannel::~StreamChannel() = default;

void StreamChannel::event(StreamEvent e) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->endQueued || state_->stopped) return;
    state_->queue.emplace_back(std::move(e));
  }
  drain();
}

void StreamChannel::end(std::string why) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->endQueued || state_->stopped) return;
    state_->endQueued = true;
    state_->queue.emplace_back(Ended{std::move(why)});
  }
  // Deliver first, then close: the end is already queued when the backend's close function runs,
  // and that function may call back into the channel since no lock is held.
  drain();
  closed();
}

bool StreamChannel::over() const {
  std::lock_guard lock(state_->mutex);
  return state_->endQueued || state_->stopped;
}

// Holds a single function: a second call before closing replaces the first.
void StreamChannel::onClose(std::function<void()> fn) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closed) {
      state_->onClose = std::move(fn);
      return;
    }
  }
  if (fn) fn();
}

void StreamChannel::closed() {
  std::function<void()> fn;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    // Taking the function out under the lock, after setting the flag, makes it run once even if
    // end() and stop() race.
    fn = std::move(state_->onClose);
  }
  if (fn) fn();
}

void StreamChannel::drain() {
  // Schedules one drain pass when none is queued or running.
  auto s = state_;
  {
    std::lock_guard lock(s->mutex);
    if (s->draining || s->queue.empty() || s->stopped) return;
    s->draining = true;
  }
  // Events queued during a pass need no new post: the loop rechecks the queue under the same lock
  // that guards draining, so an item is either seen here or finds draining false and schedules
  // another pass.
  s->post([s] {
    std::unique_lock lock(s->mutex);
    while (!s->stopped && !s->queue.empty()) {
      auto item = std::move(s->queue.front());
      s->queue.pop_front();
      if (std::holds_alternative<Ended>(item)) {
        if (s->endClaimed) continue;
        s->endClaimed = true;
      }
      // Set before the lock is released, so a stop() arriving during the callback knows there is
      // one to wait for and on which thread.
      s->running = std::this_thread::get_id();
      lock.unlock();
      if (auto* e = std::get_if<StreamEvent>(&item)) {
        if (s->onEvent) s->onEvent(*e);
      } else if (s->onEnd) {
        s->onEnd(std::get<Ended>(item).why);
      }
      lock.lock();
      s->running = {};
      s->idle.notify_all();
    }
    s->draining = false;
    s->idle.notify_all();
  });
}

void StreamChannel::stop() {
  bool sayEnd = false;
  {
    std::unique_lock lock(state_->mutex);
    // Whoever sets endClaimed first owns onEnd. If an end is queued but not yet delivered, stop()
    // takes it over: the queue is cleared and onEnd gets "Stopped" instead of the queued reason.
    if (!state_->endClaimed) {
      state_->endClaimed = true;
      sayEnd = true;
    }
    state_->stopped = true;
    state_->queue.clear();
    const auto self = std::this_thread::get_id();
    // A callback that stops its own listener would wait for itself forever, hence the exception
    // for the running thread. From other threads this blocks until the callback returns, so the
    // caller must not hold a lock that the callback needs.
    state_->idle.wait(
        lock, [&] { return state_->running == std::thread::id{} || state_->running == self; });
  }
  closed();
  if (sayEnd && state_->onEnd) state_->onEnd("Stopped");
}

std::shared_ptr<DatabaseListener> StreamChannel::handle(std::shared_ptr<StreamChannel> channel) {
  return std::make_shared<ListenerHandle>(std::move(channel));
}

// ---- the database side ----

std::shared_ptr<DatabaseListener> CloudDatabase::listen(const std::vector<std::string>&,
                                                        StreamEventDone onEvent, StreamEnd onEnd) {
  // The post function holds a reference to the database, which therefore lives at least as long as
  // the channel's state.
  auto channel = std::make_shared<StreamChannel>(
      [self = shared_from_this()](std::function<void()> fn) { self->complete(std::move(fn)); },
      std::move(onEvent), std::move(onEnd));
  channel->end("This database does not stream");
  return StreamChannel::handle(channel);
}

std::shared_ptr<DatabaseListener> DatabaseReference::listenEvents(StreamEventDone onEvent,
                                                                  StreamEnd onEnd) const {
  // A refused reference still gets a real handle, and the reason arrives through onEnd like any
  // other ending. Without a database the shared pool does the delivery.
  if (!valid()) {
    auto channel = std::make_shared<StreamChannel>(
        [db = db_](std::function<void()> fn) {
          if (db)
            db->complete(std::move(fn));
          else
            WorkerPool::shared().submit(std::move(fn));
        },
        std::move(onEvent), std::move(onEnd));
    channel->end(db_ ? error_ : "No database");
    return StreamChannel::handle(channel);
  }
  return db_->listen(keys_, std::move(onEvent), std::move(onEnd));
}

std::shared_ptr<DatabaseListener> DatabaseReference::listen(
    std::function<void(const nlohmann::json& value)> onValue, StreamEnd onEnd) const {
  // Only the channel's drain touches the copy, one event at a time. It is kept in tree form
  // and shown as the service shows it, lists included.
  auto copy = std::make_shared<Json>(nullptr);
  // The copy belongs to the callback and survives reconnects; the whole-value put that follows one
  // overwrites it.
  return listenEvents(
      [copy, onValue = std::move(onValue)](const StreamEvent& e) {
        switch (e.kind) {
          case StreamEvent::Kind::Put:
            setAt(*copy, splitKeys(e.path), 0, e.data);
            break;
          case StreamEvent::Kind::Patch: {
            if (!e.data.is_object()) return;
            auto base = splitKeys(e.path);
            // With path "/a" and data {"b/c":1} the value lands at a, b, c. All entries are
            // applied before onValue runs, so listeners never see half a patch.
            for (auto& [k, v] : e.data.items()) {
              auto keys = base;
              for (auto& part : splitKeys(k)) keys.push_back(part);
              setAt(*copy, keys, 0, v);
            }
            break;
          }
          default:
            // Cancel and AuthRevoked carry no value, so the copy stays as it was and onValue is
            // not called.
            return;
        }
        if (onValue) onValue(databaseWireForm(*copy));
      },
      std::move(onEnd));
}

std::optional<int64_t> databaseArrayIndex(std::string_view key) {
  // Nine digits at most keep the value below 1000000000, far from overflow.
  if (key.empty() || key.size() > 9) return std::nullopt;
  if (key.size() > 1 && key[0] == '0') return std::nullopt;
  int64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

Json databaseWireForm(const Json& tree) {
  if (!tree.is_object()) return tree;
  bool array = !tree.empty();
  int64_t largest = -1;
  for (auto it = tree.begin(); array && it != tree.end(); ++it) {
    auto idx = databaseArrayIndex(it.key());
    if (!idx)
      array = false;
    else
      largest = std::max(largest, *idx);
  }
  // Keys "0" and "3" give largest 3 < 4, so a list of four with two nulls; "0" and "4" give 4 < 4,
  // which fails, and stay an object. The bound also limits how many nulls sparse keys can add.
  if (array && largest < 2 * static_cast<int64_t>(tree.size())) {
    Json out = Json::array();
    // Every slot exists before the fill because the keys come in text order, where "10" precedes
    // "2".
    for (int64_t i = 0; i <= largest; ++i) out.push_back(nullptr);
    for (auto it = tree.begin(); it != tree.end(); ++it)
      out[static_cast<size_t>(*databaseArrayIndex(it.key()))] = databaseWireForm(it.value());
    return out;
  }
  Json out = Json::object();
  for (auto it = tree.begin(); it != tree.end(); ++it) out[it.key()] = databaseWireForm(it.value());
  return out;
}

Json databaseTreeForm(const Json& wire) {
  if (wire.is_array()) {
    Json out = Json::object();
    for (size_t i = 0; i < wire.size(); ++i)
      if (!wire[i].is_null()) out[std::to_string(i)] = databaseTreeForm(wire[i]);
    // Empty lists and objects become null, so a parent holding nothing else vanishes too:
    // {"a":[null]} ends as null.
    return out.empty() ? Json(nullptr) : out;
  }
  if (!wire.is_object()) return wire;
  Json out = Json::object();
  for (auto it = wire.begin(); it != wire.end(); ++it) {
    Json child = databaseTreeForm(it.value());
    if (!child.is_null()) out[it.key()] = std::move(child);
  }
  return out.empty() ? Json(nullptr) : out;
}

}  // namespace pobo
