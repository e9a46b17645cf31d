/*
 * Answers the metrics and health paths and leaves every other path to the caller. Construction
 * registers two gauges with the process-wide registry; they query the data file over a connection
 * of their own, opened at the first scrape. A request for metrics must carry the operator secret,
 * after which the registry's text() runs those gauges on the same thread.
 */
#include "cloud/OperationsRoutes.h"

#include <openssl/crypto.h>

#include <utility>
#include <vector>

#include "cloud/LocalCloud.h"
#include "cloud/Metrics.h"
#include "cloud/Sqlite.h"
#include "platform/log/Log.h"

namespace pobo::cloud {
namespace {

HttpResponse text(int status, std::string body, const char* type = "text/plain; charset=utf-8") {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", type);
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = std::move(body);
  return r;
}

}  // namespace

OperationsRoutes::OperationsRoutes(LocalCloud& cloud, std::string operatorSecret,
                                   std::string dataFile)
    : cloud_(cloud), secret_(std::move(operatorSecret)), dataFile_(std::move(dataFile)) {
  // The gauges keep copies of this lambda, and with it `this`, in a registry that never drops
  // them, so this object has to outlive the last scrape. The mutex lets scrapes on several threads
  // share one connection.
  auto counts = [this](const char* sql, const char* label) {
    std::vector<std::pair<std::string, double>> out;
    std::lock_guard lock(mutex_);
    try {
      if (!reader_) reader_ = std::make_unique<Connection>(dataFile_, false, true);
      auto& q = reader_->prepare(sql);
      while (q.step())
        out.emplace_back(std::string(label) + "=\"" + q.text(0) + "\"",
                         static_cast<double>(q.integer(1)));
      q.reset();
    } catch (const std::exception& e) {
      Log::error(std::string("Metrics: cannot count the backend's records: ") + e.what());
      // Dropping the connection makes the next scrape open a new one. The current scrape still
      // succeeds, with whatever rows were read before the failure.
      reader_.reset();
    }
    return out;
  };
  Metrics::process().gauge("pobo_backend_matches", "One-against-one matches, by state.", [counts] {
    return counts("SELECT state, count(*) FROM backend_matches GROUP BY state ORDER BY state",
                  "state");
  });
  Metrics::process().gauge("pobo_backend_tournaments", "Tournaments, open or settled.", [counts] {
    return counts(
        "SELECT CASE WHEN settled THEN 'settled' ELSE 'open' END AS s, count(*) "
        "FROM backend_tournaments GROUP BY s ORDER BY s",
        "state");
  });
}

OperationsRoutes::~OperationsRoutes() = default;

bool OperationsRoutes::operatorAsked(const HttpRequest& r) const {
  // Without a configured secret nobody passes; otherwise an empty offer would equal it.
  if (secret_.empty()) return false;
  std::string given;
  for (const auto& [k, v] : pobo::parseQuery(r.query()))
    if (k == "auth") given = v;
  const std::string bearer = "Bearer ";
  const std::string header = r.header("Authorization");
  // The header counts only when the query gave no auth value.
  if (given.empty() && header.rfind(bearer, 0) == 0) given = header.substr(bearer.size());
  // Lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides. It takes the same time wherever the bytes differ, so timing does not show how much of a
  // guess was right.
  return given.size() == secret_.size() &&
         CRYPTO_memcmp(given.data(), secret_.data(), secret_.size()) == 0;
}

bool OperationsRoutes::healthy() {
  try {
    // The answer of exists is ignored: a missing node is still healthy, and only an exception from
    // the read counts as failure.
    cloud_.store().read([](TreeStore::Reader& r) { return r.exists({"info"}); });
    return true;
  } catch (const std::exception& e) {
    Log::error(std::string("Health check: the data file does not answer: ") + e.what());
    return false;
  }
}

std::optional<HttpResponse> OperationsRoutes::handle(const HttpRequest& r) {
  const std::string path = r.path();
  if (path != "/metrics" && path != "/healthz") return std::nullopt;
  if (r.method != "GET" && r.method != "HEAD") return text(405, "GET only\n");
  // Decided before the secret is checked, so a health probe needs no credentials.
  if (path == "/healthz") return healthy() ? text(200, "ok\n") : text(503, "not ok\n");
  if (!operatorAsked(r)) {
    HttpResponse refused = text(401, "the operator secret is needed\n");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"pobo-cloud\"");
    return refused;
  }
  return text(200, Metrics::process().text(), "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace pobo::cloud
