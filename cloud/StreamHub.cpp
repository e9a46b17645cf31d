/*
 * Pushes committed database changes to open event streams. open() checks the caller, sends the
 * node's current value and adds the stream to a shared list. From then on the store's commit
 * observer calls committed(), which turns changes into events, while a ticker thread calls tick()
 * for credential checks and keep-alives. One mutex guards the list and its streams, so events go
 * out one at a time. A stream that ends is first marked, then swept from the list once the loop
 * over it is done.
 */
#include "cloud/StreamHub.h"

#include <algorithm>

#include "platform/log/Log.h"

namespace pobo::cloud {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A write concerns a node when it lies at, above or below it: a write at /a touches /a/b and the
// reverse, while /a/b and /a/c don't affect each other.
bool related(const Path& a, const Path& b) {
  return isPrefix(a, b) || isPrefix(b, a);
}

Path below(const Path& path, size_t from) {
  return Path(path.begin() + static_cast<std::ptrdiff_t>(std::min(from, path.size())), path.end());
}

Json putOrPatch(const std::string& path, Json data) {
  return Json{{"path", path}, {"data", std::move(data)}};
}

}  // namespace

struct StreamHub::Stream {
  Caller who;
  std::string credential;
  Path at;
  std::shared_ptr<HttpStreamSink> sink;
  std::vector<Path> looked;  // the nodes the read rule depends on
  SteadyClock::time_point lastSent;
  bool over = false;

  void send(const std::string& name, const Json& data) {
    if (over) return;
    if (!sink->write(eventText(name, data))) over = true;
    lastSent = SteadyClock::now();
  }
  void end(const std::string& name, const Json& data) {
    send(name, data);
    over = true;
    sink->close();
  }
};

// An event ends at the blank line, and dump() escapes line breaks inside strings, so one data line
// is enough. Bytes that aren't UTF-8 are replaced rather than making dump() throw.
std::string StreamHub::eventText(const std::string& name, const Json& data) {
  return "event: " + name + "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) +
         "\n\n";
}

StreamHub::StreamHub(TreeStore& store, StillValid stillValid, StreamOptions options)
    : store_(store), stillValid_(std::move(stillValid)), options_(options) {
  // Zero or less would make the ticker's wait return at once and spin.
  options_.checkMs = std::max(1, options_.checkMs);
  options_.keepAliveMs = std::max(1, options_.keepAliveMs);
  store_.setCommitObserver([this](const std::vector<TreeStore::Change>& changes,
                                  TreeStore::Reader& after) { committed(changes, after); });
  ticker_ = std::thread([this] { run(); });
}

// The observer goes first, so the store keeps no callback into a dead hub. stopping_ changes under
// the mutex so the ticker can't miss the wake-up between its test and its wait. The join follows
// the unlock because run() needs the mutex to leave that wait.
StreamHub::~StreamHub() {
  store_.setCommitObserver({});
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& s : streams_) {
      s->over = true;
      s->sink->close();
    }
    streams_.clear();
  }
  wake_.notify_all();
  ticker_.join();
}

size_t StreamHub::streams() {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const auto& s) { return s->over || s->sink->closed(); });
  return streams_.size();
}

bool StreamHub::allowed(Stream& s, TreeStore::Reader& rd) {
  s.looked.clear();
  return AccessRules::mayRead(s.who, s.at, Query{}, [&](const Path& p) {
    // Noted even when nothing is there, so a later write that creates the node also makes
    // committed() ask the rules again.
    s.looked.push_back(p);
    return rd.get(p);
  });
}

std::optional<HttpResponse> StreamHub::open(const Path& at, const std::string& credential,
                                            const Resolve& resolve,
                                            std::shared_ptr<HttpStreamSink> sink) {
  auto refusal = [](int status, const std::string& text) {
    HttpResponse r;
    r.status = status;
    r.body = Json{{"error", text}}.dump();
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return r;
  };
  // Under the lock no commit is announced between the first value and the registration.
  std::lock_guard lock(mutex_);
  if (stopping_) return refusal(503, "Service unavailable");
  auto s = std::make_unique<Stream>();
  s->credential = credential;
  s->at = at;
  s->sink = std::move(sink);
  struct Opened {
    std::optional<HttpResponse> refused;
    Json value;
  };
  Opened o = store_.read([&](TreeStore::Reader& rd) {
    Opened out;
    if ((out.refused = resolve(rd, s->who))) return out;
    if (!allowed(*s, rd)) {
      out.refused = refusal(401, "Permission denied");
      return out;
    }
    out.value = rd.get(at);
    return out;
  });
  if (o.refused) return o.refused;
  // The caller hears why they may not read before they hear that the cloud is full.
  std::erase_if(streams_, [](const auto& x) { return x->over || x->sink->closed(); });
  if (streams_.size() >= options_.maxStreams) return refusal(503, "Too many open streams");
  s->sink->begin({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
  s->send("put", putOrPatch("/", toWire(o.value)));
  if (!s->over) streams_.push_back(std::move(s));
  return std::nullopt;
}

void StreamHub::committed(const std::vector<TreeStore::Change>& changes, TreeStore::Reader& after) {
  std::lock_guard lock(mutex_);
  for (auto& sp : streams_) {
    Stream& s = *sp;
    if (s.over || s.sink->closed()) {
      s.over = true;
      continue;
    }
    try {
      if (s.who.kind != Caller::Kind::Operator) {
        bool touched = false;
        // The rules are asked again only when a change is related to a node they read last time.
        // If they read /users/7/role, a write to /users/7 counts and one to /users/8 does not.
        for (auto& c : changes)
          for (auto& p : s.looked) touched = touched || related(c.path, p);
        if (touched && !allowed(s, after)) {
          // Decided before this batch's events go out, so a stream that loses its right doesn't
          // see the change that took it.
          s.end("cancel", nullptr);
          continue;
        }
      }
      // The changes of one write that touch the stream's node, write by write.
      for (size_t i = 0; i < changes.size() && !s.over;) {
        // Relies on the changes of one write standing side by side under the same write number, as
        // commitBatch() records them.
        size_t j = i;
        std::vector<const TreeStore::Change*> hits;
        for (; j < changes.size() && changes[j].write == changes[i].write; ++j)
          if (related(s.at, changes[j].path)) hits.push_back(&changes[j]);
        i = j;
        if (hits.empty()) continue;
        if (hits.size() == 1) {
          const auto& c = *hits.front();
          if (isPrefix(s.at, c.path)) {
            s.send("put", putOrPatch(displayPath(below(c.path, s.at.size())), toWire(c.tree)));
          } else {
            // Taken from the change itself rather than from `after`, which already holds the later
            // writes of the batch. A stream at /a/b gets 5 when {"b":5} is written to /a.
            const Json* v = descend(c.tree, below(s.at, c.path.size()));
            s.send("put", putOrPatch("/", v ? toWire(*v) : Json(nullptr)));
          }
          continue;
        }
        // A multi-path update: its common base, and one patch when that is at or below us.
        Path base = hits.front()->path;
        for (auto* c : hits) {
          size_t n = 0;
          while (n < base.size() && n < c->path.size() && base[n] == c->path[n]) ++n;
          base.resize(n);
        }
        if (isPrefix(s.at, base) && base.size() < hits.front()->path.size()) {
          // For hits /a/b/x and /a/b/y/z the base is /a/b and the keys are x and y/z; substr drops
          // the slash that displayPath() puts in front.
          Json data = Json::object();
          for (auto* c : hits)
            data[displayPath(below(c->path, base.size())).substr(1)] = toWire(c->tree);
          s.send("patch", putOrPatch(displayPath(below(base, s.at.size())), std::move(data)));
        } else {
          s.send("put", putOrPatch("/", toWire(after.get(s.at))));
        }
      }
    } catch (const std::exception& e) {
      Log::error(std::string("Local cloud: a stream failed and is closed: ") + e.what());
      s.over = true;
      s.sink->close();
    }
  }
  std::erase_if(streams_, [](const auto& s) { return s->over; });
}

void StreamHub::tick() {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const auto& s) { return s->over || s->sink->closed(); });
  if (streams_.empty()) return;
  const auto now = SteadyClock::now();
  const auto keepAlive = std::chrono::milliseconds(options_.keepAliveMs);
  try {
    store_.read([&](TreeStore::Reader& rd) {
      for (auto& s : streams_) {
        if (stillValid_ && !stillValid_(rd, s->who, s->credential)) {
          s->end("auth_revoked", "Auth token is expired");
          continue;
        }
        if (now - s->lastSent >= keepAlive) s->send("keep-alive", nullptr);
      }
      return 0;
    });
  } catch (const std::exception& e) {
    // Streams not yet ended stay open, and the next tick checks them again.
    Log::error(std::string("Local cloud: stream check failed: ") + e.what());
  }
  std::erase_if(streams_, [](const auto& s) { return s->over; });
}

void StreamHub::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(options_.checkMs));
    if (stopping_) break;
    // tick() locks the same mutex, which isn't recursive.
    lock.unlock();
    tick();
    lock.lock();
  }
}

}  // namespace pobo::cloud
