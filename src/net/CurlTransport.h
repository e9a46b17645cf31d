#pragma once
// The real network: one thread drives libcurl's multi interface for every exchange.
// send() only queues the request and wakes that thread; completions go through the caller's
// executor. The destructor cancels what is still open (each completes with "Cancelled") and
// joins the thread. Only http and https addresses are accepted. At most 6 connections per
// host are open at once (others queue and reuse them). Streams run on a second thread of
// their own, outside that limit; their callbacks run there. Nothing is logged.
#include <memory>
#include <mutex>

#include "platform/http/HttpClient.h"

namespace pobo {

class CurlTransport : public HttpClient {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void send(HttpRequest request, HttpDone done, Executor deliver) override;
  std::shared_ptr<HttpStream> openStream(HttpRequest request,
                                         HttpStreamCallbacks callbacks) override;

  static const char* cancelledText() { return "Cancelled"; }
  static const char* idleText() { return "Nothing heard on the stream for too long"; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::mutex streamsMutex_;
  std::unique_ptr<Impl> streams_;  // made by the first stream
  bool closing_ = false;
};

}  // namespace pobo
