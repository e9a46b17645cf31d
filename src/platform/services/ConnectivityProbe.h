#pragma once
// "Is the phone online?" Blocks its caller (the main thread) for at most the time-out.
// Only an HTTP 204 counts as online: a captive portal's 200 or redirect, an error status, a
// time-out or a connection error is offline. Redirects are not followed.
#include <memory>
#include <string>

#include "platform/http/HttpClient.h"

namespace pobo {

class ConnectivityProbe {
 public:
  virtual ~ConnectivityProbe() = default;
  virtual bool isOnline() = 0;
};

class HttpConnectivityProbe : public ConnectivityProbe {
 public:
  HttpConnectivityProbe(std::shared_ptr<HttpClient> http, std::string address,
                        int timeoutMs = 3000);
  bool isOnline() override;

 private:
  std::shared_ptr<HttpClient> http_;
  std::string address_;
  int timeoutMs_;
};

}  // namespace pobo
