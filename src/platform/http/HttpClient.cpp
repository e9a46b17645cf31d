/*
 * Supplies the ready-made executors and the default behaviour that transports inherit: refusing
 * streams, and a blocking send built on the asynchronous one.
 */
#include "platform/http/HttpClient.h"

#include <future>
#include <memory>

#include "platform/Engine.h"
#include "platform/thread/WorkerPool.h"

namespace pobo {

// The executor keeps only a reference, so the pool must outlive every copy of it; the same holds
// for the engine in onMainThread().
Executor onWorkers(WorkerPool& pool) {
  return [&pool](std::function<void()> fn) { pool.submit(std::move(fn)); };
}

Executor onWorkers() {
  return onWorkers(WorkerPool::shared());
}

Executor onMainThread(Engine& engine) {
  return [&engine](std::function<void()> fn) { engine.post(std::move(fn)); };
}

namespace {
class NoStream : public HttpStream {
 public:
  void cancel() override {}
};
}  // namespace

std::shared_ptr<HttpStream> HttpClient::openStream(HttpRequest, HttpStreamCallbacks callbacks) {
  WorkerPool::shared().submit([end = std::move(callbacks.onEnd)] {
    HttpResponse r;
    r.error = noStreamsText();
    if (end) end(std::move(r));
  });
  return std::make_shared<NoStream>();
}

HttpResponse HttpClient::sendBlocking(HttpRequest request) {
  // Shared because a std::function must be copyable and a promise is not. The completion must run
  // only once: a second set_value() would throw.
  auto promise = std::make_shared<std::promise<HttpResponse>>();
  auto future = promise->get_future();
  // Runs the completion on whatever thread finished the exchange: it only fills the promise.
  send(
      std::move(request), [promise](HttpResponse r) { promise->set_value(std::move(r)); },
      [](std::function<void()> fn) { fn(); });
  return future.get();
}

}  // namespace pobo
