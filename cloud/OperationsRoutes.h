#pragma once
// The operator's two addresses in front of the local cloud's handler:
//   GET /metrics   the process's Metrics in the Prometheus text format, for the operator
//                  secret only (?auth=<secret> or "Authorization: Bearer <secret>")
//   GET /healthz   for a load balancer, no secret: 200 "ok" while the data file answers a
//                  read, else 503 "not ok"; nothing else is said
// It also adds the backend's gauges (matches by state, tournaments open and settled), read
// through a read-only connection of its own. Thread-safe.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http/Http.h"

namespace pobo::cloud {

class Connection;
class LocalCloud;

class OperationsRoutes {
 public:
  OperationsRoutes(LocalCloud& cloud, std::string operatorSecret, std::string dataFile);
  ~OperationsRoutes();
  OperationsRoutes(const OperationsRoutes&) = delete;
  OperationsRoutes& operator=(const OperationsRoutes&) = delete;

  // The answer for /metrics and /healthz; nothing for every other path.
  std::optional<HttpResponse> handle(const HttpRequest& r);

 private:
  bool operatorAsked(const HttpRequest& r) const;
  bool healthy();
  LocalCloud& cloud_;
  const std::string secret_;
  const std::string dataFile_;
  std::mutex mutex_;  // the connection below
  std::unique_ptr<Connection> reader_;
};

}  // namespace pobo::cloud
