#pragma once
// A local cloud on a fresh data file in a temporary folder, with helpers to sign players in
// and send requests.
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/LocalCloud.h"

namespace pobo::cloud::test {

struct Player {
  std::string uid, idToken, refreshToken, accessToken;
};

class CloudFixture {
 public:
  explicit CloudFixture(std::shared_ptr<ClockSource> clock = nullptr, int64_t lifetime = 3600,
                        StreamOptions streams = {}, PaymentOptions payments = {});
  ~CloudFixture();

  LocalCloud& cloud() { return *cloud_; }
  std::string dataFile() const { return file_.string(); }
  std::string dataFolder() const { return dir_.string(); }
  static constexpr const char* kOperator = "operator-secret-for-tests";

  HttpResponse send(const std::string& method, const std::string& target,
                    const std::string& body = "", HttpHeaders headers = {});
  Player signIn(const std::string& name);

 private:
  std::filesystem::path dir_, file_;
  std::unique_ptr<LocalCloud> cloud_;
};

}  // namespace pobo::cloud::test
