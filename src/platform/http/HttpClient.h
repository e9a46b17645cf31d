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
#include <memory>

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

// An answer read as it arrives. The callbacks run on the transport's own thread, in order;
// they must be quick and must not wait for the transport.
struct HttpStreamCallbacks {
  // Once, when a 2xx answer begins: its status and headers, no body.
  std::function<void(const HttpResponse& head)> onHead;
  // The body's bytes as they come, in pieces of any size.
  std::function<void(const std::string& bytes)> onData;
  // Once, last: a network error (cancel() gives "Cancelled"), a whole answer that was not
  // 2xx (redirects included), or the status of a 2xx answer that ended.
  std::function<void(HttpResponse end)> onEnd;
};

class HttpStream {
 public:
  virtual ~HttpStream() = default;
  // Ends the exchange; onEnd follows unless it already ran. Thread-safe, idempotent.
  virtual void cancel() = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  virtual void send(HttpRequest request, HttpDone done, Executor deliver) = 0;

  // Opens an answer that is read as it arrives. Redirects are never followed. Dropping the
  // handle does not end the exchange; cancel() does. The default refuses at once (onEnd on a
  // worker thread with an error).
  virtual std::shared_ptr<HttpStream> openStream(HttpRequest request,
                                                 HttpStreamCallbacks callbacks);
  static const char* noStreamsText() { return "This transport does not stream"; }

  // Waits for the exchange on the calling thread (the connectivity probe). Bounded by the
  // request's time-out. Must not be called from a completion that the transport itself runs.
  virtual HttpResponse sendBlocking(HttpRequest request);
};

}  // namespace pobo
