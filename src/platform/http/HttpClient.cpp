#include "platform/http/HttpClient.h"

#include <future>
#include <memory>

#include "platform/Engine.h"
#include "platform/thread/WorkerPool.h"

namespace pobo {

Executor onWorkers(WorkerPool& pool) {
  return [&pool](std::function<void()> fn) { pool.submit(std::move(fn)); };
}

Executor onWorkers() {
  return onWorkers(WorkerPool::shared());
}

Executor onMainThread(Engine& engine) {
  return [&engine](std::function<void()> fn) { engine.post(std::move(fn)); };
}

HttpResponse HttpClient::sendBlocking(HttpRequest request) {
  auto promise = std::make_shared<std::promise<HttpResponse>>();
  auto future = promise->get_future();
  // Runs the completion on whatever thread finished the exchange: it only fills the promise.
  send(
      std::move(request), [promise](HttpResponse r) { promise->set_value(std::move(r)); },
      [](std::function<void()> fn) { fn(); });
  return future.get();
}

}  // namespace pobo
