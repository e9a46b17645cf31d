#pragma once
// Hands each request straight to a request handler (the embedded local cloud, test fakes).
// The handler runs on the transport's own threads and the completion goes through `deliver`,
// so callers see the same asynchrony as over the network. A handler that throws completes the
// exchange with a network error. The destructor finishes the exchanges already handed in.
#include <memory>

#include "platform/http/HttpClient.h"
#include "platform/thread/WorkerPool.h"

namespace pobo {

class InProcessTransport : public HttpClient {
 public:
  explicit InProcessTransport(HttpHandler handler, int threads = 4);
  ~InProcessTransport() override;

  void send(HttpRequest request, HttpDone done, Executor deliver) override;

 private:
  HttpHandler handler_;
  WorkerPool pool_;
};

}  // namespace pobo
