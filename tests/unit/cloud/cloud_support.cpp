/*
 * Builds a LocalCloud on a temporary SQLite file of its own and passes requests straight to its
 * handler, with no network between. The constructor must empty the folder and fill the options
 * before it creates the cloud; the destructor drops the cloud, then the folder. signIn goes
 * through send, so a sign-in takes the same path as a test's own requests.
 */
#include "unit/cloud/cloud_support.h"

#include "unit/cloud/backend_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

namespace pobo::cloud::test {

CloudFixture::CloudFixture(std::shared_ptr<ClockSource> clock, int64_t lifetime,
                           StreamOptions streams, PaymentOptions payments) {
  // The process id keeps test programs running side by side apart, and the counter does so for
  // fixtures within one process.
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("pobo_cloud_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  file_ = dir_ / "cloud.sqlite";
  LocalCloudOptions o;
  o.dataFile = file_.string();
  o.operatorSecret = kOperator;
  o.apiKey = "test-api-key";
  o.country = "United Kingdom";
  o.continent = "Europe";
  o.clock = std::move(clock);
  o.tokenLifetimeSeconds = lifetime;
  o.streams = streams;
  o.payments = std::move(payments);
  cloud_ = std::make_unique<LocalCloud>(o);
}

CloudFixture::~CloudFixture() {
  // The cloud goes first, so that its data file is not deleted under it.
  cloud_.reset();
  std::filesystem::remove_all(dir_);
}

HttpResponse CloudFixture::send(const std::string& method, const std::string& target,
                                const std::string& body, HttpHeaders headers) {
  HttpRequest r;
  r.method = method;
  r.url = "http://cloud" + target;
  r.body = body;
  r.headers = std::move(headers);
  return cloud_->handle(r);
}

Player CloudFixture::signIn(const std::string& name) {
  CloudPlayer c = signInThrough(
      [this](const std::string& method, const std::string& target, const std::string& body,
             HttpHeaders headers) { return send(method, target, body, std::move(headers)); },
      name, "test-api-key");
  return {c.uid, c.idToken, c.refreshToken, c.accessToken};
}

}  // namespace pobo::cloud::test
