// The local cloud's request handler on any request: "METHOD TARGET\n" then the body. The
// operator secret and a player's token are known words, so writes and rules are reached.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/LocalCloud.h"

namespace {

pobo::cloud::LocalCloud& cloud() {
  static std::unique_ptr<pobo::cloud::LocalCloud> c = [] {
    auto dir = std::filesystem::temp_directory_path() / ("pobo_fuzz_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pobo::cloud::LocalCloudOptions o;
    o.dataFile = (dir / "cloud.sqlite").string();
    o.operatorSecret = "op";
    o.apiKey = "k";
    return std::make_unique<pobo::cloud::LocalCloud>(o);
  }();
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t line = input.find('\n');
  std::string head = input.substr(0, line);
  pobo::HttpRequest r;
  size_t space = head.find(' ');
  r.method = head.substr(0, space);
  r.url = "http://cloud" + (space == std::string::npos ? std::string("/") : head.substr(space + 1));
  if (line != std::string::npos) r.body = input.substr(line + 1);
  pobo::HttpResponse out = cloud().handle(r);
  // A server error is a fault: every bad request has its own answer. 503 is one of them: a
  // service that is off here (payments without a payment service) or busy says so.
  if (out.status < 200 || (out.status >= 500 && out.status != 503)) __builtin_trap();
  return 0;
}
