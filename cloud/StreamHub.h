#pragma once
// The database's open streams (server-sent events). A stream starts with a put of "/" holding
// the node's whole value, then gets a put or patch for each committed write that touches the
// node: a write at or below it as a put at its own path relative to the node, a multi-path
// update at or below it as one patch, a write above it as a put of "/" with the node's new
// value. Every keepAliveMs without an event it gets a keep-alive; when the read rules stop
// allowing it, a cancel; when its credential goes stale, an auth_revoked; either ends it.
// A stream whose peer is gone is dropped at the next event or check. Thread-safe; events are
// written in commit order.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/AccessRules.h"
#include "cloud/TreeStore.h"
#include "platform/http/Http.h"

namespace pobo::cloud {

struct StreamOptions {
  int keepAliveMs = 30000;
  size_t maxStreams = 1000;  // open at once in this cloud; more are refused with 503
  int checkMs = 1000;        // how often credentials are checked and keep-alives fall due
};

class StreamHub {
 public:
  // Who asks, from their credential, inside the read that opens the stream; a refusal is
  // answered instead of the stream.
  using Resolve = std::function<std::optional<HttpResponse>(TreeStore::Reader&, Caller&)>;
  // Whether a stream's credential still holds.
  using StillValid =
      std::function<bool(TreeStore::Reader&, const Caller& who, const std::string& credential)>;

  // Watches `store`'s commits (sets its commit observer) until destroyed.
  StreamHub(TreeStore& store, StillValid stillValid, StreamOptions options);
  ~StreamHub();  // ends every stream
  StreamHub(const StreamHub&) = delete;
  StreamHub& operator=(const StreamHub&) = delete;

  // Opens a stream of `at` on `sink` when the caller may read it (the rules of a GET).
  std::optional<HttpResponse> open(const Path& at, const std::string& credential,
                                   const Resolve& resolve, std::shared_ptr<HttpStreamSink> sink);
  size_t streams();

  // The text of one event on the wire.
  static std::string eventText(const std::string& name, const Json& data);

 private:
  struct Stream;
  void committed(const std::vector<TreeStore::Change>& changes, TreeStore::Reader& after);
  // Whether the rules still let the stream read, noting what they looked at.
  static bool allowed(Stream& s, TreeStore::Reader& rd);
  void tick();
  void run();

  TreeStore& store_;
  StillValid stillValid_;
  StreamOptions options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread ticker_;
};

}  // namespace pobo::cloud
