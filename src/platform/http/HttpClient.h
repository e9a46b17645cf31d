#pragma once
// The HTTP client interface every remote service goes through.
//
// Contract:
// - send() is thread-safe and never blocks on the exchange. `done` runs exactly once, handed
//   to `deliver` (a worker pool or the main thread's queue), never on the caller's stack.
// - A network failure (time-out, refused, reset, cancelled at shutdown) completes with
//   `error` set; an HTTP error status is a completed exchange with that status.
// - Redirects are followed only when the request asks (followRedirects).
// - Implementations never log addresses, headers or bodies: they may carry tokens and keys.
#include <functional>

#include "platform/http/Http.h"

namespace pobo {

class Engine;
class WorkerPool;

// Runs a completion somewhere else. Must accept work from any thread.
using Executor = std::function<void(std::function<void()>)>;

// Completions on a worker pool (the process-wide one by default).
Executor onWorkers(WorkerPool& pool);
Executor onWorkers();
// Completions on the engine's main thread, at the start of its next frame.
Executor onMainThread(Engine& engine);

using HttpDone = std::function<void(HttpResponse)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  virtual void send(HttpRequest request, HttpDone done, Executor deliver) = 0;

  // Waits for the exchange on the calling thread (the connectivity probe). Bounded by the
  // request's time-out. Must not be called from a completion that the transport itself runs.
  virtual HttpResponse sendBlocking(HttpRequest request);
};

}  // namespace pobo
