// /metrics and /healthz of the built pobo-cloud after a scripted load: every count the load
// made, as a Prometheus scraper reads it; the JSON request log of the same load, secrets masked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "integration/cloud_process.h"
#include "net/CurlTransport.h"
#include "unit/cloud/backend_support.h"

namespace {

using pobo::test::runCommand;
using pobo::test::ServerProcess;
using pobo::test::waitFor;
using Json = nlohmann::json;
namespace fs = std::filesystem;
// The request log is searched for this text at the end, so it must be a string that would not turn
// up there by chance.
const std::string kSecret = "metrics-operator-secret";

// Series (name with labels) -> value, from the text format; comments are checked for form.
std::map<std::string, double> parse(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      EXPECT_TRUE(line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) << line;
      continue;
    }
    // Split at the last space, so the name with all its labels stays whole as the key, even if a
    // label value holds a space.
    const size_t space = line.rfind(' ');
    EXPECT_NE(space, std::string::npos) << line;
    // EXPECT_NE does not leave the loop, so the line is skipped here; otherwise npos + 1 wraps to
    // 0 and std::stod would be given the whole line.
    if (space == std::string::npos) continue;
    // Checked before the assignment, which would silently overwrite the first value of a repeated
    // series.
    EXPECT_EQ(out.count(line.substr(0, space)), 0u) << "twice: " << line;
    out[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return out;
}

// Gives a test its own server process, data file and request log, so its counters start fresh and
// exact totals can be expected.
class CloudMetrics : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(server_.start(data_, kSecret, {"--request-log", log_}))
        << "could not start " << POBO_CLOUD_EXE;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port);
  }
  void TearDown() override {
    // The client goes first, then the server, and the directory last, once nothing writes to it.
    client_.reset();
    server_.stop(SIGTERM);
    fs::remove_all(dir_);
  }
  // Each call is itself a request to /metrics and adds to the counts and the log. It sends the
  // secret as a header, unlike the query form used elsewhere. On a failed request it returns an
  // empty map, in which each series reads as 0.
  std::map<std::string, double> scrape() {
    auto res = client_->Get("/metrics", {{"Authorization", "Bearer " + kSecret}});
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    // Compared as a prefix, so a charset may follow the version.
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    return parse(res->body);
  }

  // Must stay declared before data_ and log_, whose initializers use it; members are initialized
  // in order of declaration.
  fs::path dir_ = fs::temp_directory_path() / ("pobo_metrics_" + std::to_string(getpid()));
  std::string data_ = (dir_ / "cloud.sqlite").string();
  std::string log_ = (dir_ / "requests.jsonl").string();
  ServerProcess server_;
  std::unique_ptr<httplib::Client> client_;
};

// Runs a fixed load, scrapes once and compares exact totals. A request added or removed before
// that scrape changes the numbers expected below.
TEST_F(CloudMetrics, CountsWhatAScriptedLoadDid) {
  auto health = client_->Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");
  // Two refusals, one without a secret and one with a wrong one, then one success: the 401 and 200
  // counts of /metrics rest on these three.
  EXPECT_EQ(client_->Get("/metrics")->status, 401) << "no secret";
  EXPECT_EQ(client_->Get("/metrics?auth=not-" + kSecret)->status, 401);
  EXPECT_EQ(client_->Get("/metrics?auth=" + kSecret)->status, 200);

  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(client_
                  ->Put("/db/m/x" + std::to_string(i) + ".json?auth=" + kSecret, std::to_string(i),
                        "application/json")
                  ->status,
              200);
  // The auth parameter comes second here, so the log check can show that only its value is masked
  // and print=pretty is left readable.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(client_->Get("/db/m.json?print=pretty&auth=" + kSecret)->status, 200);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(client_->Get("/generate_204")->status, 204);

  const std::string base = "http://127.0.0.1:" + std::to_string(server_.port);
  auto send = pobo::cloud::test::senderTo(base, std::make_shared<pobo::CurlTransport>());
  auto ann = pobo::cloud::test::backendPlayer(send, "ann", "");
  auto ben = pobo::cloud::test::backendPlayer(send, "ben", "");
  // The credit is made by a separate process on the data file the server has open.
  for (const auto& p : {ann, ben})
    ASSERT_EQ(runCommand({"--data", data_, "backend", "credit", p.uid, "1000"}).first, 0);
  // One create and two pair calls make the three POSTs expected on /match.
  EXPECT_TRUE(ann.create("metrics cup", 100, 4).ok());
  EXPECT_TRUE(ann.pair(100).ok());
  EXPECT_TRUE(ben.pair(100).ok());
  // Cut off just before the password value, so each request below appends its own password and the
  // closing brace.
  const std::string carl = R"({"displayName":"carl","email":"carl@example.com","password":)";
  ASSERT_EQ(client_->Post("/local/signup", carl + R"("pass-carl"})", "application/json")->status,
            200);
  ASSERT_EQ(client_->Post("/local/login", carl + R"("pass-carl"})", "application/json")->status,
            200);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(client_->Post("/local/login", carl + R"("wrong-one"})", "application/json")->status,
              401);

  // A snapshot taken after the whole load. It is not const because operator[] adds a missing
  // series as 0, so an absent series fails its comparison instead of throwing.
  auto m = scrape();
  // Rebuilds the series name letter by letter, so the label order route, method, status matters.
  // The route label is a prefix: /db/m/x0 to /db/m/x19 are all counted under "/db".
  auto requests = [&](const std::string& route, const std::string& method, int status) {
    return m["pobo_http_requests_total{route=\"" + route + "\",method=\"" + method +
             "\",status=\"" + std::to_string(status) + "\"}"];
  };
  EXPECT_EQ(requests("/db", "PUT", 200), 20);
  EXPECT_EQ(requests("/db", "GET", 200), 5);
  EXPECT_EQ(requests("/generate_204", "GET", 204), 3);
  EXPECT_EQ(requests("/healthz", "GET", 200), 1);
  EXPECT_EQ(requests("/metrics", "GET", 401), 2);
  EXPECT_EQ(requests("/metrics", "GET", 200), 1) << "this scrape is counted after its answer";
  // Carl's signup plus one each for ann and ben.
  EXPECT_EQ(requests("/local/signup", "POST", 200), 3);
  EXPECT_EQ(requests("/local/login", "POST", 200), 1);
  EXPECT_EQ(requests("/local/login", "POST", 401), 2);
  EXPECT_EQ(requests("/auth/facebook", "POST", 200), 2);
  EXPECT_EQ(requests("/match", "POST", 200), 3);
  EXPECT_EQ(m["pobo_login_refused_total{reason=\"wrong_password\"}"], 2);

  // The latency histogram of the database route: 25 answers, buckets that only grow.
  const std::string db = "pobo_http_request_duration_seconds";
  EXPECT_EQ(m[db + "_count{route=\"/db\"}"], 25);
  // Buckets are cumulative, so the +Inf one must equal the count, here 20 writes plus 5 reads.
  EXPECT_EQ(m[db + "_bucket{route=\"/db\",le=\"+Inf\"}"], 25);
  EXPECT_GT(m[db + "_sum{route=\"/db\"}"], 0);
  EXPECT_LE(m[db + "_bucket{route=\"/db\",le=\"0.0005\"}"],
            m[db + "_bucket{route=\"/db\",le=\"0.01\"}"]);
  EXPECT_LE(m[db + "_bucket{route=\"/db\",le=\"0.01\"}"],
            m[db + "_bucket{route=\"/db\",le=\"10\"}"]);

  // Group commits: every one of the 20 writes went through one (more wrote the logins).
  const double commits = m["pobo_store_commits_total"];
  // Only a lower bound, since one commit may carry several writes. The batch histogram takes one
  // sample for each commit, so its count equals the commits and its sum is the number of writes.
  EXPECT_GE(commits, 1);
  EXPECT_EQ(m["pobo_store_commit_batch_writes_count"], commits);
  EXPECT_GE(m["pobo_store_commit_batch_writes_sum"], 20);
  EXPECT_GE(m["pobo_file_syncs_total"], commits) << "each commit is synced";

  EXPECT_EQ(m["pobo_backend_tournaments{state=\"open\"}"], 1);
  // Summed over all label sets, so the test does not depend on which state the match is in.
  double matches = 0;
  for (const auto& [series, v] : m)
    if (series.rfind("pobo_backend_matches{", 0) == 0) matches += v;
  EXPECT_EQ(matches, 1) << "ann and ben were paired into one match";
  EXPECT_GE(m["pobo_open_connections"], 1);
  EXPECT_EQ(m["pobo_build_info{version=\"" POBO_VERSION "\"}"], 1);
  // A Unix time in seconds; a zero or an uptime would fall below this bound.
  EXPECT_GT(m["process_start_time_seconds"], 1.7e9);
  EXPECT_EQ(m["pobo_open_streams"], 0);

  // A streamed read is counted while it is open.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(server_.port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // The Accept header is what turns this read of /db/m.json into a stream, and the empty line ends
  // the request.
  const std::string ask = "GET /db/m.json?auth=" + kSecret +
                          " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n";
  ASSERT_EQ(::write(fd, ask.data(), ask.size()), static_cast<ssize_t>(ask.size()));
  // Polled, since a finished write only means that the kernel took the bytes, not that the server
  // has opened the stream. The close below is noticed with a delay too.
  EXPECT_TRUE(waitFor([&] { return scrape()["pobo_open_streams"] == 1; }));
  ::close(fd);
  EXPECT_TRUE(waitFor([&] { return scrape()["pobo_open_streams"] == 0; }));

  // The request log of it all: one JSON object a line, no secret anywhere in it.
  std::ifstream in(log_);
  std::stringstream all;
  all << in.rdbuf();
  // Searches the raw text, so a leak in any field is found. The refused "not-" secret contains the
  // real one and is covered as well.
  EXPECT_EQ(all.str().find(kSecret), std::string::npos) << "the operator secret was logged";
  EXPECT_EQ(all.str().find("pass-carl"), std::string::npos);
  int puts = 0, bearer = 0, pretty = 0;
  std::istringstream lines(all.str());
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a broken line gives a discarded value that is not an object, so the
    // assertion prints the line.
    Json j = Json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    if (j["method"] == "PUT" && j["path"].get<std::string>().rfind("/db/m/x", 0) == 0) {
      ++puts;
      // The parameter name stays and its whole value is replaced.
      EXPECT_EQ(j["query"], "auth=***");
      EXPECT_EQ(j["status"], 200);
      EXPECT_EQ(j["peer"], "127.0.0.1");
    }
    if (j["query"].get<std::string>().rfind("print=pretty", 0) == 0) {
      ++pretty;
      EXPECT_EQ(j["query"], "print=pretty&auth=***");
    }
    // The early /metrics requests carried no such header, so its presence is tested first.
    if (j["path"] == "/metrics" && j["headers"].contains("authorization")) {
      ++bearer;
      EXPECT_EQ(j["headers"]["authorization"], "***");
    }
  }
  EXPECT_EQ(puts, 20);
  EXPECT_EQ(pretty, 5);
  // No exact number, because the polling above scrapes as often as it needs to.
  EXPECT_GE(bearer, 1);
}

}  // namespace
