#pragma once
// What a running pobo-cloud counts, for /metrics in the Prometheus text format: answers by
// route, method and status with latency histograms, group-commit batch sizes, file syncs,
// refused logins, and gauges read when the text is made (open connections and streams,
// backend matches and tournaments). One registry per process, fed from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace pobo::cloud {

// Counts of values at or below each bound (cumulated when written out), their sum and count.
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds);
  void observe(double value);
  // The _bucket, _sum and _count lines of `name` with `labels` ("" or `a="b",`).
  void write(std::string& out, const std::string& name, const std::string& labels) const;

 private:
  std::vector<double> bounds_;
  std::vector<uint64_t> counts_;  // one per bound, then the values above them all
  double sum_ = 0;
  uint64_t count_ = 0;
};

class Metrics {
 public:
  static Metrics& process();

  // One answer of the server, `seconds` the time its handler took.
  void request(const std::string& method, const std::string& path, int status, double seconds);
  // One group commit of `writes` writes.
  void commit(size_t writes);
  // A login refused: "wrong_password", "throttled", ...
  void loginRefused(const std::string& reason);

  // A gauge family read when the text is made, on the scraping thread: each value with its
  // labels ("" or `state="x"`).
  using GaugeRead = std::function<std::vector<std::pair<std::string, double>>()>;
  void gauge(const std::string& name, const std::string& help, GaugeRead read);

  std::string text() const;

  // The route label of a request path: a fixed set, so that clients cannot grow the series.
  static std::string route(const std::string& path);

 private:
  Metrics();
  struct Gauge {
    std::string name, help;
    GaugeRead read;
  };
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, uint64_t> requests_;  // route, method, status
  std::map<std::string, Histogram> latency_;                                // by route
  Histogram batches_;
  uint64_t commits_ = 0;
  std::map<std::string, uint64_t> refusedLogins_;
  std::vector<Gauge> gauges_;
};

}  // namespace pobo::cloud
