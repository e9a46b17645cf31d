#pragma once
// Hands each request straight to a request handler (the embedded local cloud, test fakes).
// The handler runs on the transport's own threads and the completion goes through `deliver`,
// so callers see the same asynchrony as over the network. A handler that throws completes the
// exchange with a network error. The destructor finishes the exchanges already handed in.
// Streams go to the stream handler (none: refused); their callbacks run on the transport's
// threads in order, and the destructor ends the ones still open ("Cancelled").
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/thread/WorkerPool.h"

namespace pobo {

class InProcessTransport : public HttpClient {
 public:
  explicit InProcessTransport(HttpHandler handler, int threads = 4, HttpStreamHandler streams = {});
  ~InProcessTransport() override;

  void send(HttpRequest request, HttpDone done, Executor deliver) override;
  std::shared_ptr<HttpStream> openStream(HttpRequest request,
                                         HttpStreamCallbacks callbacks) override;

  class Pipe;  // one open stream: the server's sink and the client's handle
  struct Runner;

 private:
  HttpHandler handler_;
  HttpStreamHandler streams_;
  std::shared_ptr<Runner> runner_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Pipe>> pipes_;
  WorkerPool pool_;
};

}  // namespace pobo
