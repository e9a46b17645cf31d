/*
 * Collects counters and histograms under one mutex and writes them out as text on request. Threads
 * report through request, commit and loginRefused, which update the maps at once, while gauges are
 * only registered and get their values when text() calls their functions. Label values for route
 * and method are reduced to fixed sets first, which bounds the number of series a client can
 * create.
 */
#include "cloud/Metrics.h"

#include <cmath>
#include <cstdio>

#include "cloud/SyncCount.h"

namespace pobo::cloud {
namespace {

// Infinities are spelled out because printf would give "inf", while the text format is written
// here with "+Inf" and "-Inf".
std::string number(double v) {
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

void head(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Bounds must ascend, since observe stops at the first one that is not below the value.
const std::vector<double> kLatencyBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                            0.1,    0.25,  0.5,    1,     2.5,  5,     10};
const std::vector<double> kBatchBounds = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};

}  // namespace

Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)), counts_(bounds_.size() + 1, 0) {}

// Each value raises just one slot, and a value equal to a bound belongs to that bound. With the
// latency bounds, 0.003 passes 0.0005, 0.001 and 0.0025 and lands in slot 3 (0.005); 20 passes all
// 14 and lands in the extra last slot.
void Histogram::observe(double value) {
  size_t i = 0;
  while (i < bounds_.size() && value > bounds_[i]) ++i;
  ++counts_[i];
  sum_ += value;
  ++count_;
}

void Histogram::write(std::string& out, const std::string& name, const std::string& labels) const {
  uint64_t running = 0;
  for (size_t i = 0; i <= bounds_.size(); ++i) {
    // Buckets are cumulative in the output: slots 2, 0, 3 are written as 2, 2, 5, so the "+Inf"
    // line equals the count.
    running += counts_[i];
    const std::string le = i < bounds_.size() ? number(bounds_[i]) : "+Inf";
    out += name + "_bucket{" + labels + "le=\"" + le + "\"} " + std::to_string(running) + "\n";
  }
  // The trailing comma in labels lets le follow directly in the bucket lines; here it is cut off,
  // so route="/db", becomes {route="/db"}. Empty labels give no braces at all.
  std::string plain = labels.empty() ? "" : "{" + labels.substr(0, labels.size() - 1) + "}";
  out += name + "_sum" + plain + " " + number(sum_) + "\n";
  out += name + "_count" + plain + " " + std::to_string(count_) + "\n";
}

Metrics::Metrics() : batches_(kBatchBounds) {}

// Never destroyed: a request still on a worker thread while the process exits counts into it.
Metrics& Metrics::process() {
  static auto* metrics = new Metrics;
  return *metrics;
}

// Exact paths are tried first, then whole leading segments: "/db/a.json" gives "/db", but "/dbx"
// gives "other". The slash also keeps "/payments/x" from counting as "/pay".
std::string Metrics::route(const std::string& path) {
  static const char* const exact[] = {"/v1/accounts:signInWithIdp",
                                      "/v1/token",
                                      "/local/login",
                                      "/local/signup",
                                      "/generate_204",
                                      "/json",
                                      "/auth/facebook",
                                      "/user",
                                      "/metrics",
                                      "/healthz"};
  for (const char* e : exact)
    if (path == e) return e;
  static const char* const prefixes[] = {"/db", "/match", "/payments", "/pay"};
  for (const char* p : prefixes) {
    const std::string prefix = p;
    if (path == prefix || path.rfind(prefix + "/", 0) == 0) return prefix;
  }
  return "other";
}

void Metrics::request(const std::string& method, const std::string& path, int status,
                      double seconds) {
  static const char* const known[] = {"GET", "PUT", "POST", "PATCH", "DELETE", "HEAD", "OPTIONS"};
  // The method is text from the client, so an unknown one is counted as "other" instead of opening
  // a new series.
  std::string m = "other";
  for (const char* k : known)
    if (method == k) m = k;
  const std::string r = route(path);
  std::lock_guard lock(mutex_);
  ++requests_[{r, m, status}];
  // The first answer on a route creates its histogram; later ones find it, and the bounds argument
  // is then ignored.
  latency_.try_emplace(r, kLatencyBounds).first->second.observe(seconds);
}

void Metrics::commit(size_t writes) {
  std::lock_guard lock(mutex_);
  ++commits_;
  batches_.observe(static_cast<double>(writes));
}

void Metrics::loginRefused(const std::string& reason) {
  std::lock_guard lock(mutex_);
  ++refusedLogins_[reason];
}

// Entries are only ever added, so a name registered twice is written twice, and whatever `read`
// refers to has to stay alive as long as text() may be called.
void Metrics::gauge(const std::string& name, const std::string& help, GaugeRead read) {
  std::lock_guard lock(mutex_);
  gauges_.push_back({name, help, std::move(read)});
}

std::string Metrics::text() const {
  std::string out;
  std::vector<Gauge> gauges;
  {
    std::lock_guard lock(mutex_);
    head(out, "pobo_http_requests_total", "counter",
         "Requests answered, by route, method and status.");
    for (const auto& [key, n] : requests_) {
      const auto& [r, m, status] = key;
      out += "pobo_http_requests_total{route=\"" + r + "\",method=\"" + m + "\",status=\"" +
             std::to_string(status) + "\"} " + std::to_string(n) + "\n";
    }
    head(out, "pobo_http_request_duration_seconds", "histogram",
         "Time the handler took to answer, by route.");
    for (const auto& [r, h] : latency_)
      h.write(out, "pobo_http_request_duration_seconds", "route=\"" + r + "\",");
    head(out, "pobo_store_commit_batch_writes", "histogram",
         "Writes in one group commit (one fully synced transaction).");
    batches_.write(out, "pobo_store_commit_batch_writes", "");
    head(out, "pobo_store_commits_total", "counter", "Group commits of the data file.");
    out += "pobo_store_commits_total " + std::to_string(commits_) + "\n";
    head(out, "pobo_login_refused_total", "counter", "Logins refused, by reason.");
    for (const auto& [reason, n] : refusedLogins_)
      out += "pobo_login_refused_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
    // The list is copied so that the gauge functions run after the lock is released. A slow one
    // then does not hold up threads counting requests, and one that itself counts something here
    // does not deadlock on the mutex.
    gauges = gauges_;
  }
  head(out, "pobo_file_syncs_total", "counter",
       "File syncs (fsync) asked of the system by SQLite.");
  out += "pobo_file_syncs_total " + std::to_string(fileSyncs()) + "\n";
  for (const auto& g : gauges) {
    head(out, g.name.c_str(), "gauge", g.help.c_str());
    for (const auto& [labels, v] : g.read())
      out += g.name + (labels.empty() ? "" : "{" + labels + "}") + " " + number(v) + "\n";
  }
  return out;
}

}  // namespace pobo::cloud
