/*
 * Turns database operations into HTTP requests and keeps them in order with a small queue. An
 * operation enters through enqueue, pump starts it once the running counts allow, exchange builds
 * the request and adds the token, and the answer handler calls Finished, which frees the slot and
 * pumps again. A transaction keeps one exclusive slot over all its tries, going round
 * fetchAndAttempt, attempt and retryLater until TransactionState::end. Streams bypass the queue: a
 * Listening opens one connection after another and passes parsed events to its StreamChannel. The
 * database's mutex guards the queue and its counts, while each Listening has a mutex of its own.
 */
#include "net/RestDatabase.h"

#include <algorithm>
#include <random>
#include <utility>

#include "net/EventStream.h"
#include "platform/thread/TimerThread.h"

namespace pobo {
namespace {

using Json = nlohmann::json;

// Skips empty parts, so callers can pass "" for an optional parameter: {"", "print=silent",
// "auth=x"} gives "print=silent&auth=x". Parts must already be encoded.
std::string joinParams(const std::vector<std::string>& parts) {
  std::string q;
  for (auto& p : parts) {
    if (p.empty()) continue;
    q += (q.empty() ? "" : "&") + p;
  }
  return q;
}

// Follows a slash-separated path and returns a pointer into v, so the result lives only as long as
// v does. A missing step gives nullptr.
const Json* childAt(const Json& v, const std::string& path) {
  const Json* at = &v;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string key =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (at->is_object()) {
      auto it = at->find(key);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array() && !key.empty() &&
               std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               key.size() < 10 && std::stoul(key) < at->size()) {
      // Only keys of one to nine digits get here, so stoul can neither throw nor overflow.
      at = &(*at)[std::stoul(key)];
    } else {
      return nullptr;
    }
    if (slash == std::string::npos) return at;
    start = slash + 1;
  }
}

// Children of a query answer in the query's order (the service's key order means nothing).
DataSnapshot queryAnswer(const std::string& key, const Json& answer, const QuerySpec& q) {
  // The items point into answer, which must stay unchanged until the values are copied into kept
  // below.
  std::vector<std::pair<std::string, const Json*>> items;
  if (answer.is_object()) {
    for (auto& [k, v] : answer.items())
      if (!v.is_null()) items.emplace_back(k, &v);
  } else if (answer.is_array()) {
    // The index becomes the key and null slots are dropped: [null, 5] yields the single child "1".
    for (size_t i = 0; i < answer.size(); ++i)
      if (!answer[i].is_null()) items.emplace_back(std::to_string(i), &answer[i]);
  } else {
    return DataSnapshot(key, nullptr);
  }
  // Stands in for a missing child, so that such entries are compared as null instead of needing a
  // case of their own.
  static const Json none;
  auto orderValue = [&](const Json* v) {
    const Json* c = childAt(*v, q.orderByChild);
    return c ? c : &none;
  };
  // Equal values fall back to key order, which makes the result, and what the limit cuts off,
  // independent of the order in the answer.
  std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    int c = databaseValueCompare(*orderValue(a.second), *orderValue(b.second));
    if (c != 0) return c < 0;
    return databaseKeyLess(a.first, b.first);
  });
  // Cut after sorting, so the first entries in query order remain. A limit of 0 or less keeps
  // everything.
  if (q.limitToFirst > 0 && items.size() > static_cast<size_t>(q.limitToFirst))
    items.resize(static_cast<size_t>(q.limitToFirst));
  // A Json object sorts its keys by name and loses the query's order, so that order travels beside
  // it as a list.
  Json kept = Json::object();
  std::vector<std::string> order;
  for (auto& [k, v] : items) {
    kept[k] = *v;
    order.push_back(k);
  }
  return DataSnapshot(key, std::move(kept), std::move(order));
}

// Returns false when the body cannot be used. An empty body is taken as null only with a 204; with
// a 200 it counts as malformed.
bool parseBody(const HttpResponse& r, Json& out) {
  if (r.body.empty()) {
    out = nullptr;
    return r.status == 204;
  }
  // The last argument turns off exceptions: a parse error comes back as a discarded value.
  out = Json::parse(r.body, nullptr, false);
  return !out.is_discarded();
}

const char* kMalformed = "Malformed answer from the database";

// One timer for every client's back-offs. Never destroyed: a waiting retry holds its client,
// and a client must not end on the timer's own thread while the timer is being torn down.
TimerThread& backoffTimer() {
  static TimerThread* timer = new TimerThread(TimerThread::AtStop::Drop);
  return *timer;
}

// Picks a random delay between half the limit and the limit, which doubles with each collision
// after the first. With first 250, most 15000 and 3 collisions the limit goes 250, 500, 1000, and
// the delay is 500 to 1000 ms.
int jitteredDelayMs(int first, int most, int collisions) {
  int64_t limit = first;
  // Stops doubling once most is reached, so a large collision count cannot overflow the limit.
  for (int i = 1; i < collisions && limit < most; ++i) limit *= 2;
  limit = std::min<int64_t>(limit, most);
  // One generator per thread, because drawing from it changes its state and no lock is held here.
  thread_local std::minstd_rand jitter(std::random_device{}());
  std::uniform_int_distribution<int64_t> pick(limit / 2, limit);
  return static_cast<int>(pick(jitter));
}

}  // namespace

std::string databaseErrorText(const HttpResponse& r) {
  // A transport error comes first, as there may be no body worth reading then.
  if (!r.error.empty()) return r.error;
  Json body = Json::parse(r.body, nullptr, false);
  if (body.is_object()) {
    auto it = body.find("error");
    if (it != body.end()) {
      if (it->is_string()) return it->get<std::string>();
      // The replace handler keeps dump from throwing when the text is not valid UTF-8.
      return it->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  return "HTTP " + std::to_string(r.status);
}

std::shared_ptr<RestDatabase> RestDatabase::create(RestDatabaseOptions options) {
  // The constructor is private, so make_shared cannot reach it. Shared ownership is required,
  // since most operations call shared_from_this.
  return std::shared_ptr<RestDatabase>(new RestDatabase(std::move(options)));
}

RestDatabase::RestDatabase(RestDatabaseOptions options) : options_(std::move(options)) {
  if (!options_.completions) options_.completions = onWorkers();
  if (options_.maxTries < 1) options_.maxTries = 1;
  // Splits the address at its first '?': "host/a/?x=1" leaves "host/a" in base_ and "x=1" in
  // baseParams_.
  std::string a = options_.address;
  if (auto q = a.find('?'); q != std::string::npos) {
    baseParams_ = a.substr(q + 1);
    a.resize(q);
  }
  while (!a.empty() && a.back() == '/') a.pop_back();
  base_ = a;
}

// With base_ "host", keys {"a", "b"} and params "x=1" this gives "host/a/b.json?x=1"; without keys
// the root becomes "host/.json".
std::string RestDatabase::nodeUrl(const std::vector<std::string>& keys,
                                  const std::string& params) const {
  std::string url = base_ + "/";
  for (size_t i = 0; i < keys.size(); ++i) url += (i ? "/" : "") + urlEncode(keys[i]);
  url += ".json";
  std::string q = joinParams({baseParams_, params});
  if (!q.empty()) url += "?" + q;
  return url;
}

void RestDatabase::complete(std::function<void()> fn) {
  options_.completions(std::move(fn));
}

void RestDatabase::whenDone(std::function<void()> fn) {
  // An exclusive step starts only after everything before it has ended.
  enqueue(true, [this, fn = std::move(fn)](Finished finished) mutable {
    // The slot is freed before fn is handed over, so operations queued behind do not wait for fn
    // to run.
    finished();
    complete(std::move(fn));
  });
}

// ---- ordering ----

void RestDatabase::enqueue(bool exclusive, Start start) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(Op{exclusive, std::move(start)});
  }
  // Called after the lock's scope has closed, because pump takes the same non-recursive mutex.
  pump();
}

// Starts operations from the front until one has to wait. With read, read, write, read queued,
// both reads start; the write waits for sharedRunning_ to fall to 0, and the last read waits for
// the write.
void RestDatabase::pump() {
  std::vector<Op> ready;
  {
    std::lock_guard lock(mutex_);
    while (!waiting_.empty() && !exclusiveRunning_) {
      Op& op = waiting_.front();
      if (op.exclusive) {
        // Breaking here also holds back the shared operations behind, so a steady flow of reads
        // cannot starve a write.
        if (sharedRunning_ > 0) break;
        exclusiveRunning_ = true;
      } else {
        ++sharedRunning_;
      }
      ready.push_back(std::move(op));
      waiting_.pop_front();
    }
  }
  auto self = std::static_pointer_cast<RestDatabase>(shared_from_this());
  // Started outside the lock: an operation may finish before start returns, and opFinished locks
  // the mutex again.
  for (auto& op : ready) {
    bool exclusive = op.exclusive;
    // Each operation must call this exactly once. A missing call blocks the queue, a second one
    // upsets the counts. Holding self keeps the database alive until then.
    op.start([self, exclusive] { self->opFinished(exclusive); });
  }
}

void RestDatabase::opFinished(bool exclusive) {
  {
    std::lock_guard lock(mutex_);
    if (exclusive)
      exclusiveRunning_ = false;
    else
      --sharedRunning_;
  }
  pump();
}

// ---- requests ----

void RestDatabase::exchange(std::string method, const std::vector<std::string>& keys,
                            std::string params, HttpHeaders headers, std::string body,
                            HttpDone done) {
  auto self = std::static_pointer_cast<RestDatabase>(shared_from_this());
  // A function rather than a finished request, because a refused token means building the same
  // request again with another one. That is why it copies its captures instead of moving them out.
  auto request = [self, method = std::move(method), keys, params = std::move(params),
                  headers = std::move(headers), body = std::move(body)](const std::string& token) {
    HttpRequest req;
    req.method = method;
    req.url =
        self->nodeUrl(keys, joinParams({params, token.empty() ? "" : "auth=" + urlEncode(token)}));
    req.headers = headers;
    req.body = body;
    req.timeoutMs = self->options_.timeoutMs;
    return req;
  };
  auto go = [self, request, done = std::move(done)](std::string token) mutable {
    HttpDone answered = std::move(done);
    // A token the service refuses (expired while the machine slept, revoked): once more
    // with a fresh one.
    if (!token.empty() && self->options_.refreshToken) {
      answered = [self, request, token, done = std::move(answered)](HttpResponse r) mutable {
        if (r.status != 401 || databaseErrorText(r) == "Permission denied") return done(r);
        self->options_.refreshToken(token, [self, request, token, done = std::move(done),
                                            r = std::move(r)](std::string fresh) mutable {
          // No usable new token: the caller gets the original 401.
          if (fresh.empty() || fresh == token) return done(std::move(r));
          // The second send gets the bare done, not this wrapper, so another 401 reaches the
          // caller instead of starting a further refresh.
          self->options_.transport->send(request(fresh), std::move(done),
                                         self->options_.completions);
        });
      };
    }
    self->options_.transport->send(request(token), std::move(answered), self->options_.completions);
  };
  // The provider may answer later, but must call go only once, since go moves done out.
  if (options_.token)
    options_.token(std::move(go));
  else
    go("");
}

void RestDatabase::read(const std::vector<std::string>& keys, const QuerySpec* query,
                        ReadDone done) {
  std::optional<QuerySpec> q;
  std::string params;
  if (query) {
    // Copied because the operation may start long after the caller's query object is gone.
    q = *query;
    // Query values are sent as JSON, so an orderByChild of score goes out with its quotes, as
    // "score", before encoding.
    params =
        joinParams({"orderBy=" + urlEncode(Json(q->orderByChild).dump()),
                    q->equalTo ? "equalTo=" + urlEncode(q->equalTo->dump()) : "",
                    q->limitToFirst > 0 ? "limitToFirst=" + std::to_string(q->limitToFirst) : ""});
  }
  std::string key = keys.empty() ? "" : keys.back();
  enqueue(false, [this, keys, params, q, key, done = std::move(done)](Finished finished) mutable {
    exchange(
        "GET", keys, params, {}, "", [q, key, finished, done = std::move(done)](HttpResponse r) {
          // Starts as a null snapshot without an error; the branches below replace one or the
          // other, so an empty error means success.
          ReadResult result{DataSnapshot(key, nullptr), ""};
          Json value;
          if (!r.completed() || r.status != 200)
            result.error = databaseErrorText(r);
          else if (!parseBody(r, value))
            result.error = kMalformed;
          else
            result.snapshot = q ? queryAnswer(key, value, *q) : DataSnapshot(key, std::move(value));
          finished();
          if (done) done(result);
        });
  });
}

void RestDatabase::write(const std::vector<std::string>& keys, std::string json, WriteDone done) {
  send("PUT", keys, std::move(json), std::move(done));
}

// PATCH changes just the children named in json, where the PUT of write replaces the whole node.
void RestDatabase::update(const std::vector<std::string>& keys, std::string json, WriteDone done) {
  send("PATCH", keys, std::move(json), std::move(done));
}

void RestDatabase::send(const char* method, const std::vector<std::string>& keys, std::string json,
                        WriteDone done) {
  enqueue(true, [this, method, keys, json = std::move(json),
                 done = std::move(done)](Finished finished) mutable {
    // print=silent asks for an answer without a body, normally a 204, so the handler looks only at
    // the status.
    exchange(method, keys, "print=silent", {{"Content-Type", "application/json"}}, std::move(json),
             [finished, done = std::move(done)](HttpResponse r) {
               std::string error;
               if (!r.completed() || (r.status != 204 && r.status != 200))
                 error = databaseErrorText(r);
               finished();
               if (done) done(error);
             });
  });
}

// ---- transactions ----

struct RestDatabase::TransactionState {
  std::vector<std::string> keys;
  TransactionBody body;
  TransactionDone done;
  Finished finished;
  // The value last read and the ETag that belongs to it. They must be replaced together, or a
  // conditional PUT could overwrite a change the body never saw.
  Json value;
  std::string etag;
  // Counts runs of the body, and also sets the length of the back-off.
  int tries = 0;

  // Every path of a transaction must come through here once: finished() releases the exclusive
  // slot, and without it nothing queued later would start.
  void end(bool committed, Json snapshot, std::string error) {
    finished();
    TransactionOutcome out{committed,
                           DataSnapshot(keys.empty() ? "" : keys.back(), std::move(snapshot)),
                           std::move(error), tries};
    if (done) done(out);
  }
};

void RestDatabase::transaction(const std::vector<std::string>& keys, TransactionBody body,
                               TransactionDone done) {
  auto t = std::make_shared<TransactionState>();
  t->keys = keys;
  t->body = std::move(body);
  t->done = std::move(done);
  // The one slot covers all tries and the pauses between them, so later operations of this client
  // wait for the final outcome.
  enqueue(true, [this, t](Finished finished) {
    t->finished = std::move(finished);
    fetchAndAttempt(t);
  });
}

void RestDatabase::fetchAndAttempt(std::shared_ptr<TransactionState> t) {
  auto self = std::static_pointer_cast<RestDatabase>(shared_from_this());
  exchange("GET", t->keys, "", {{"X-Firebase-ETag", "true"}}, "", [self, t](HttpResponse r) {
    if (!r.completed() || r.status != 200) return t->end(false, nullptr, databaseErrorText(r));
    if (!parseBody(r, t->value)) return t->end(false, nullptr, kMalformed);
    t->etag = r.header("ETag");
    // Without an ETag the PUT could not be made conditional, so the transaction ends before its
    // body runs.
    if (t->etag.empty()) return t->end(false, t->value, "No ETag in the answer");
    self->attempt(t);
  });
}

bool RestDatabase::backoffOn() const {
  // Either setting at 0 turns the pauses off.
  return options_.backoffFirstMs > 0 && options_.backoffMaxMs > 0;
}

void RestDatabase::retryLater(std::shared_ptr<TransactionState> t) {
  if (!backoffOn()) return attempt(std::move(t));
  // tries already includes the failed attempt. With 4 and 1024 the first pause is 2 to 4 ms, and
  // from the ninth on it is 512 to 1024 ms.
  int ms = jitteredDelayMs(options_.backoffFirstMs, options_.backoffMaxMs, t->tries);
  auto self = std::static_pointer_cast<RestDatabase>(shared_from_this());
  // The 412's value will be stale by then: read the node afresh.
  backoffTimer().after(std::chrono::milliseconds(ms), [self, t] {
    // The timer thread is shared by all clients, so it only passes the work on to the executor.
    self->options_.completions([self, t] { self->fetchAndAttempt(t); });
  });
}

void RestDatabase::attempt(std::shared_ptr<TransactionState> t) {
  ++t->tries;
  TransactionResult result;
  try {
    // A missing body counts as an abort.
    result = t->body ? t->body(t->value) : TransactionResult::aborted();
  } catch (const std::exception& e) {
    return t->end(false, t->value, std::string("Transaction body failed: ") + e.what());
  }
  // An abort is no failure: committed is false, the error stays empty and the snapshot shows the
  // value the body saw.
  if (result.abort) return t->end(false, t->value, "");
  // Checked before anything is sent; the node's depth is passed along with the value.
  if (auto e = databaseValueError(result.value, t->keys.size()); !e.empty())
    return t->end(false, t->value, e);
  std::string body;
  try {
    body = result.value.dump();
  } catch (const Json::exception&) {
    return t->end(false, t->value, "Text is not valid UTF-8");
  }
  auto self = std::static_pointer_cast<RestDatabase>(shared_from_this());
  // With if-match the service stores the value only while the node still has this ETag. Otherwise
  // it answers 412 with the current value and ETag, which feed the next try.
  exchange(
      "PUT", t->keys, "",
      {{"X-Firebase-ETag", "true"}, {"if-match", t->etag}, {"Content-Type", "application/json"}},
      std::move(body), [self, t, written = std::move(result.value)](HttpResponse r) mutable {
        if (!r.completed()) return t->end(false, t->value, databaseErrorText(r));
        if (r.status == 200 || r.status == 204) {
          Json stored;
          // Parsed into a separate variable, so an unreadable body leaves written as it was and
          // the commit still counts.
          if (r.status == 200 && parseBody(r, stored)) written = std::move(stored);
          return t->end(true, std::move(written), "");
        }
        if (r.status != 412) return t->end(false, t->value, databaseErrorText(r));
        // Someone else wrote first: run the body again on what is there now.
        if (!parseBody(r, t->value)) return t->end(false, nullptr, kMalformed);
        t->etag = r.header("ETag");
        // Tested after value has been replaced, so the outcome of a transaction that gives up
        // shows what the winning writer left.
        if (t->tries >= self->options_.maxTries)
          return t->end(false, t->value,
                        "Transaction gave up after " + std::to_string(t->tries) + " tries");
        if (t->etag.empty()) return t->end(false, t->value, "No ETag in the answer");
        self->retryLater(t);
      });
}

// ---- streams ----

struct RestDatabase::Listening : std::enable_shared_from_this<Listening> {
  // One connection of the stream; its callbacks run on the transport's thread, in order.
  struct Attempt {
    uint64_t id = 0;
    // Kept so that renew can tell the refresher which token was refused.
    std::string token;
    EventStreamParser parser;
  };

  std::shared_ptr<RestDatabase> db;
  std::vector<std::string> keys;
  std::shared_ptr<StreamChannel> channel;
  // Guards over, current, open and failures. Streams are cancelled and the channel is called after
  // it has been released.
  std::mutex mutex;
  // Never reset once true; a connect that arrives later returns without opening anything.
  bool over = false;
  uint64_t current = 0;  // the attempt whose events count
  std::shared_ptr<HttpStream> open;
  int failures = 0;  // drops in a row, for the back-off

  static constexpr int kMaxRedirects = 5;

  // Drops a reference taken on the transport's thread on a completion thread instead: the
  // last one would end the database, its transport, and that transport's own thread.
  static void letGo(std::shared_ptr<Listening> me) {
    // Copied first, because me is moved into the callback that the executor receives.
    auto completions = me->db->options_.completions;
    completions([me = std::move(me)] {});
  }

  bool isCurrent(uint64_t id) {
    std::lock_guard lock(mutex);
    return !over && current == id;
  }

  // Ends attempt `id` on our side; false when it was not the current one any more.
  bool retire(uint64_t id) {
    std::shared_ptr<HttpStream> s;
    {
      std::lock_guard lock(mutex);
      if (over || current != id) return false;
      // Leaves no attempt current until connect takes the next number: retiring 3 sets 4, and the
      // next connection becomes 5. Late events of 3 are then ignored.
      ++current;
      s = std::move(open);
    }
    if (s) s->cancel();
    return true;
  }

  // An empty url means the node's own address; hops counts the redirects followed to get here.
  void connect(std::string url = "", int hops = 0) {
    auto self = shared_from_this();
    auto go = [self, url = std::move(url), hops](std::string token) {
      auto a = std::make_shared<Attempt>();
      a->token = token;
      {
        std::lock_guard lock(self->mutex);
        if (self->over) return;
        a->id = ++self->current;
      }
      const auto& o = self->db->options_;
      HttpRequest req;
      req.method = "GET";
      if (url.empty()) {
        req.url = self->db->nodeUrl(self->keys, token.empty() ? "" : "auth=" + urlEncode(token));
      } else {
        // The service names the server to go to; the credential goes along unless given.
        req.url = url;
        if (!token.empty() && url.find("auth=") == std::string::npos)
          req.url +=
              (url.find('?') == std::string::npos ? "?" : "&") + ("auth=" + urlEncode(token));
      }
      req.headers = {{"Accept", "text/event-stream"}};
      req.timeoutMs = o.timeoutMs;
      req.idleTimeoutMs = o.streamIdleMs;
      // The transport's callbacks hold the listener weakly: the last owner of a transport
      // must never be its own thread. The listener lives while its handle does.
      std::weak_ptr<Listening> weak = self;
      HttpStreamCallbacks cb;
      cb.onData = [weak, a](const std::string& bytes) {
        auto me = weak.lock();
        auto attempt = a;  // the transport may drop this callback while it runs
        if (!me) return;
        if (me->isCurrent(attempt->id)) {
          bool sound =
              attempt->parser.feed(bytes, [&](const std::string& event, const std::string& data) {
                me->heard(*attempt, event, data);
              });
          // The parser cannot go on after bad input. Only the caller whose retire succeeds
          // schedules the reconnect, so one drop never starts two.
          if (!sound && me->retire(attempt->id)) me->reconnectLater();
        }
        letGo(std::move(me));
      };
      cb.onEnd = [weak, a, hops](HttpResponse r) {
        auto me = weak.lock();
        if (!me) return;
        me->ended(*a, std::move(r), hops);
        letGo(std::move(me));
      };
      auto stream = o.transport->openStream(std::move(req), std::move(cb));
      {
        std::lock_guard lock(self->mutex);
        // Callbacks may run before openStream returns, so this attempt can already be over. Its
        // stream is then cancelled below instead of being stored.
        if (!self->over && self->current == a->id) {
          self->open = std::move(stream);
          return;
        }
      }
      stream->cancel();
    };
    if (db->options_.token)
      db->options_.token(std::move(go));
    else
      go("");
  }

  void heard(Attempt& a, const std::string& event, const std::string& data) {
    // One chunk can hold several events, and an earlier one may have ended the attempt, so each
    // event checks again.
    if (!isCurrent(a.id)) return;
    if (event == "put" || event == "patch") {
      Json body = Json::parse(data, nullptr, false);
      if (!body.is_object() || !body.contains("path") || !body["path"].is_string() ||
          !body.contains("data")) {
        // A malformed event may have hidden a change. A new connection starts with a put of the
        // whole node, which brings the listener up to date.
        if (retire(a.id)) reconnectLater();
        return;
      }
      const bool put = event == "put";
      // Only a put clears the count, so connections that drop before delivering one keep
      // lengthening the wait.
      if (put) {
        std::lock_guard lock(mutex);
        failures = 0;
      }
      channel->event(StreamEvent{put ? StreamEvent::Kind::Put : StreamEvent::Kind::Patch,
                                 body["path"].get<std::string>(), std::move(body["data"])});
    } else if (event == "cancel") {
      channel->event(StreamEvent{StreamEvent::Kind::Cancel, "/", nullptr});
      finish("Permission denied");
    } else if (event == "auth_revoked") {
      Json text = Json::parse(data, nullptr, false);
      // The reason may be plain text instead of JSON; it is then passed on as received.
      if (text.is_discarded()) text = data;
      channel->event(StreamEvent{StreamEvent::Kind::AuthRevoked, "/", text});
      if (retire(a.id)) renew(a.token, text.is_string() ? text.get<std::string>() : data);
    }
    // "keep-alive" and anything unknown: nothing to do.
  }

  void ended(Attempt& a, HttpResponse r, int hops) {
    {
      std::lock_guard lock(mutex);
      if (over || current != a.id) return;
      ++current;
      // Released without a cancel, since the stream has already ended by itself.
      open.reset();
    }
    const int status = r.status;
    // Must come before the general error test, which would otherwise keep reconnecting to a
    // transport that has no streams.
    if (r.error == HttpClient::noStreamsText()) return finish(r.error);
    // Endings that may pass lead to a new connection: a 503, or a 200 whose body simply stopped. A
    // 403 falls through and ends the listener with the service's text.
    if (!r.error.empty() || (status >= 200 && status < 300) || status >= 500 || status == 429)
      return reconnectLater();
    if (status >= 300 && status < 400) {
      std::string to = r.header("Location");
      // Hops 0 to 4 are followed and the sixth redirect in a row ends the listener. A later
      // reconnect starts again from the node's own address.
      if (to.empty() || hops >= kMaxRedirects) return finish("Too many redirects");
      return connect(to, hops + 1);
    }
    std::string why = databaseErrorText(r);
    if (status == 401 && why != "Permission denied") return renew(a.token, why);
    finish(why);
  }

  // The credential went stale: again with a fresh one, as the REST requests do.
  void renew(const std::string& token, const std::string& why) {
    if (token.empty() || !db->options_.refreshToken) return finish(why);
    auto self = shared_from_this();
    db->options_.refreshToken(token, [self, token, why](std::string fresh) {
      if (fresh.empty() || fresh == token) return self->finish(why);
      // The fresh token itself is not passed on; connect asks the token provider again.
      self->connect();
    });
  }

  void reconnectLater() {
    int tries;
    {
      std::lock_guard lock(mutex);
      if (over) return;
      tries = ++failures;
    }
    const auto& o = db->options_;
    // The inner limits keep the wait at 1 ms or more and the maximum no lower than the first wait.
    // With 250 and 15000 the seventh failure would reach 16000, so it is capped and waits 7500 to
    // 15000 ms.
    int ms =
        jitteredDelayMs(std::max(1, o.streamRetryFirstMs),
                        std::max(1, std::max(o.streamRetryFirstMs, o.streamRetryMaxMs)), tries);
    // Weak, so a pending retry does not keep a stopped listener alive.
    std::weak_ptr<Listening> weak = shared_from_this();
    backoffTimer().after(std::chrono::milliseconds(ms), [weak] {
      if (auto self = weak.lock())
        self->db->complete([weak] {
          if (auto again = weak.lock()) again->connect();
        });
    });
  }

  void finish(const std::string& why) {
    std::shared_ptr<HttpStream> s;
    {
      std::lock_guard lock(mutex);
      // Keeps a second ending, or one after close, from reaching the channel.
      if (over) return;
      over = true;
      s = std::move(open);
    }
    if (s) s->cancel();
    channel->end(why);
  }

  // The listener was stopped or ended.
  void close() {
    std::shared_ptr<HttpStream> s;
    {
      std::lock_guard lock(mutex);
      // Unlike finish this does not call the channel's end, because the channel itself triggers it
      // through onClose.
      over = true;
      s = std::move(open);
    }
    if (s) s->cancel();
  }
};

std::shared_ptr<DatabaseListener> RestDatabase::listen(const std::vector<std::string>& keys,
                                                       StreamEventDone onEvent, StreamEnd onEnd) {
  auto self = std::static_pointer_cast<RestDatabase>(shared_from_this());
  auto channel = std::make_shared<StreamChannel>(
      [self](std::function<void()> fn) { self->complete(std::move(fn)); }, std::move(onEvent),
      std::move(onEnd));
  auto l = std::make_shared<Listening>();
  l->db = self;
  l->keys = keys;
  l->channel = channel;
  // This hook's strong reference keeps l alive after listen returns; the transport's callbacks and
  // the retry timer hold weak ones. It is set before connect, so a connection that fails at once
  // finds everything in place.
  channel->onClose([l] { l->close(); });
  l->connect();
  return StreamChannel::handle(channel);
}

}  // namespace pobo
