/*
 * Answers requests by calling a handler on the transport's own pool. A whole answer goes from the
 * handler to the caller's executor. A stream is a Pipe, which the server writes to as a sink and
 * the client holds as a handle; its items are queued and drained on the pool. Pipes can outlive
 * the transport, so they reach the pool through a shared Runner that the destructor disconnects.
 */
#include "platform/http/InProcessTransport.h"

#include <atomic>
#include <deque>
#include <exception>

namespace pobo {

// Runs a stream's deliveries on the pool while the transport lives.
struct InProcessTransport::Runner {
  std::mutex mutex;
  WorkerPool* pool = nullptr;
  bool run(std::function<void()> fn) {
    // Held across submit(), so the destructor cannot clear the pointer and let the pool go while
    // work is being handed in.
    std::lock_guard lock(mutex);
    if (!pool) return false;
    pool->submit(std::move(fn));
    return true;
  }
};

// What the server sends goes through a queue of its own, drained in order on the transport's
// threads: the client's callbacks never run inside the server's code (a commit, a timer),
// and may call the server again.
class InProcessTransport::Pipe : public HttpStreamSink,
                                 public HttpStream,
                                 public std::enable_shared_from_this<Pipe> {
 public:
  Pipe(HttpStreamCallbacks callbacks, std::shared_ptr<Runner> runner)
      : callbacks_(std::move(callbacks)), runner_(std::move(runner)) {}

  void begin(const HttpHeaders& headers) override {
    std::lock_guard lock(mutex_);
    // A second begin(), or one after the client cancelled, is ignored, so onHead runs at most
    // once.
    if (ended_ || begun_) return;
    begun_ = true;
    HttpResponse head;
    head.status = 200;
    head.headers = headers;
    queue(Item{Item::Head, std::move(head), {}});
  }
  bool write(const std::string& bytes) override {
    std::lock_guard lock(mutex_);
    if (ended_ || !begun_) return false;
    queue(Item{Item::Data, {}, bytes});
    return true;
  }
  void close() override {
    HttpResponse r;
    r.status = 200;
    finish(std::move(r));
  }
  bool closed() const override { return closedFlag_; }
  void cancel() override {
    HttpResponse r;
    r.error = "Cancelled";
    finish(std::move(r));
  }
  // The last word: the end of the stream, or a whole answer instead of one.
  void finish(HttpResponse r) {
    std::lock_guard lock(mutex_);
    // The first end wins, whether it comes from close(), cancel() or the handler's answer; later
    // ones are dropped.
    if (ended_) return;
    ended_ = true;
    closedFlag_ = true;
    // Once a stream has begun, its body has gone out through onData, so a normal end carries only
    // the status.
    if (r.error.empty() && begun_) r.body.clear();
    queue(Item{Item::End, std::move(r), {}});
  }

 private:
  struct Item {
    enum Kind { Head, Data, End } kind;
    HttpResponse response;
    std::string bytes;
  };
  // Under mutex_.
  void queue(Item item) {
    items_.push_back(std::move(item));
    // At most one drain runs at a time, which keeps the callbacks in order although the pool has
    // several threads. A running drain will pick up the new item itself.
    if (draining_) return;
    draining_ = true;
    if (!runner_->run([self = shared_from_this()] { self->drain(); })) draining_ = false;
  }
  void drain() {
    for (;;) {
      Item item{Item::Data, {}, {}};
      {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
          // Cleared under the same lock as the empty check, so an item queued right after this
          // starts a new drain and is not stranded.
          draining_ = false;
          return;
        }
        item = std::move(items_.front());
        items_.pop_front();
      }
      // The lock is released by now, so a callback may cancel the stream or cause another write
      // without deadlock.
      switch (item.kind) {
        case Item::Head:
          if (callbacks_.onHead) callbacks_.onHead(item.response);
          break;
        case Item::Data:
          if (callbacks_.onData) callbacks_.onData(item.bytes);
          break;
        case Item::End:
          if (callbacks_.onEnd) callbacks_.onEnd(std::move(item.response));
          // Releases whatever the callbacks captured, which may include this stream's own handle.
          callbacks_ = {};
          break;
      }
    }
  }

  HttpStreamCallbacks callbacks_;  // drain only
  std::shared_ptr<Runner> runner_;
  std::mutex mutex_;
  std::deque<Item> items_;
  bool draining_ = false;
  bool begun_ = false;
  bool ended_ = false;
  std::atomic<bool> closedFlag_{false};
};

InProcessTransport::InProcessTransport(HttpHandler handler, int threads, HttpStreamHandler streams)
    : handler_(std::move(handler)),
      streams_(std::move(streams)),
      runner_(std::make_shared<Runner>()),
      pool_(threads) {
  runner_->pool = &pool_;
}

InProcessTransport::~InProcessTransport() {
  // Requests already handed in finish first, as their tasks use this object and may still begin
  // streams. Those streams are then cancelled, and the second wait lets their onEnd run before the
  // pool is disconnected.
  pool_.waitIdle();
  std::vector<std::weak_ptr<Pipe>> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(pipes_);
  }
  for (auto& w : open)
    if (auto p = w.lock()) p->cancel();
  pool_.waitIdle();  // the ends just queued
  std::lock_guard lock(runner_->mutex);
  runner_->pool = nullptr;
}

void InProcessTransport::send(HttpRequest request, HttpDone done, Executor deliver) {
  pool_.submit([this, request = std::move(request), done = std::move(done),
                deliver = std::move(deliver)]() mutable {
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
      // Drops anything half filled; status 0 with error set reads as an exchange that did not
      // complete.
      response = HttpResponse{};
      response.error = std::string("Request handler failed: ") + e.what();
    }
    deliver([done = std::move(done), response = std::move(response)]() mutable {
      done(std::move(response));
    });
  });
}

std::shared_ptr<HttpStream> InProcessTransport::openStream(HttpRequest request,
                                                           HttpStreamCallbacks callbacks) {
  if (!streams_) return HttpClient::openStream(std::move(request), std::move(callbacks));
  auto pipe = std::make_shared<Pipe>(std::move(callbacks), runner_);
  {
    std::lock_guard lock(mutex_);
    // The list holds weak pointers only for the destructor's sake, so finished pipes are swept out
    // at each open.
    std::erase_if(pipes_, [](const std::weak_ptr<Pipe>& w) { return w.expired(); });
    pipes_.push_back(pipe);
  }
  pool_.submit([this, pipe, request = std::move(request)] {
    std::optional<HttpResponse> whole;
    try {
      whole = streams_(request, pipe);
    } catch (const std::exception& e) {
      whole = HttpResponse{};
      whole->error = std::string("Request handler failed: ") + e.what();
    }
    // Empty when the handler took the sink. A refusal or an exception ends the pipe here, unless
    // the client has already cancelled it.
    if (whole) pipe->finish(std::move(*whole));
  });
  return pipe;
}

}  // namespace pobo
