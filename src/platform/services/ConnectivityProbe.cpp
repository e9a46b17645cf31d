/*
 * Answers the online question with one blocking GET.
 */
#include "platform/services/ConnectivityProbe.h"

namespace pobo {

HttpConnectivityProbe::HttpConnectivityProbe(std::shared_ptr<HttpClient> http, std::string address,
                                             int timeoutMs)
    : http_(std::move(http)), address_(std::move(address)), timeoutMs_(timeoutMs) {}

bool HttpConnectivityProbe::isOnline() {
  HttpRequest req;
  req.method = "GET";
  req.url = address_;
  req.timeoutMs = timeoutMs_;
  // Keeps a redirect's own status in the response, so a 302 is compared with 204 and gives false.
  req.followRedirects = false;
  HttpResponse r = http_->sendBlocking(std::move(req));
  return r.completed() && r.status == 204;
}

}  // namespace pobo
