#pragma once
// The real network: one thread drives libcurl's multi interface for every exchange.
// send() only queues the request and wakes that thread; completions go through the caller's
// executor. The destructor cancels what is still open (each completes with "Cancelled") and
// joins the thread. Only http and https addresses are accepted. At most 6 connections per
// host are open at once (others queue and reuse them). Nothing is logged.
#include <memory>

#include "platform/http/HttpClient.h"

namespace pobo {

class CurlTransport : public HttpClient {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void send(HttpRequest request, HttpDone done, Executor deliver) override;

  static const char* cancelledText() { return "Cancelled"; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pobo
