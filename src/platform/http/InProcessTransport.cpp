#include "platform/http/InProcessTransport.h"

#include <atomic>
#include <exception>

namespace pobo {

// The callbacks run under `deliver`, so bytes from two writer threads never interleave and
// nothing follows onEnd. Recursive: a callback may cancel its own stream.
class InProcessTransport::Pipe : public HttpStreamSink,
                                 public HttpStream,
                                 public std::enable_shared_from_this<Pipe> {
 public:
  explicit Pipe(HttpStreamCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  void begin(const HttpHeaders& headers) override {
    std::lock_guard lock(deliver_);
    if (ended_ || begun_) return;
    begun_ = true;
    HttpResponse head;
    head.status = 200;
    head.headers = headers;
    if (callbacks_.onHead) callbacks_.onHead(head);
  }
  bool write(const std::string& bytes) override {
    std::lock_guard lock(deliver_);
    if (ended_ || !begun_) return false;
    if (callbacks_.onData) callbacks_.onData(bytes);
    return !ended_;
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
  // A whole answer instead of a stream.
  void finish(HttpResponse r) {
    std::lock_guard lock(deliver_);
    if (ended_) return;
    ended_ = true;
    closedFlag_ = true;
    if (r.error.empty() && begun_) r.body.clear();
    // The other callbacks stay: one of them may be what is running now.
    auto end = std::move(callbacks_.onEnd);
    if (end) end(std::move(r));
  }

 private:
  std::recursive_mutex deliver_;
  HttpStreamCallbacks callbacks_;
  bool begun_ = false;
  bool ended_ = false;
  std::atomic<bool> closedFlag_{false};
};

InProcessTransport::InProcessTransport(HttpHandler handler, int threads, HttpStreamHandler streams)
    : handler_(std::move(handler)), streams_(std::move(streams)), pool_(threads) {}

InProcessTransport::~InProcessTransport() {
  pool_.waitIdle();
  std::vector<std::weak_ptr<Pipe>> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(pipes_);
  }
  for (auto& w : open)
    if (auto p = w.lock()) p->cancel();
}

void InProcessTransport::send(HttpRequest request, HttpDone done, Executor deliver) {
  pool_.submit([this, request = std::move(request), done = std::move(done),
                deliver = std::move(deliver)]() mutable {
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& e) {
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
  auto pipe = std::make_shared<Pipe>(std::move(callbacks));
  {
    std::lock_guard lock(mutex_);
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
    if (whole) pipe->finish(std::move(*whole));
  });
  return pipe;
}

}  // namespace pobo
