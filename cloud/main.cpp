// pobo-cloud: serves the local cloud on loopback, and edits its data file for the operator.
#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloud/Backup.h"
#include "cloud/CloudServer.h"
#include "cloud/DataFileLock.h"
#include "cloud/LocalCloud.h"
#include "cloud/Metrics.h"
#include "cloud/OperationsRoutes.h"
#include "cloud/OperatorCommands.h"
#include "cloud/ReplayCommands.h"
#include "cloud/ReplayVerifier.h"
#include "cloud/RequestLog.h"
#include "cloud/StoreRepair.h"
#include "cloud/SyncCount.h"
#include "cloud/backend/BackendCommands.h"
#include "cloud/backend/PaymentDesk.h"
#include "net/CurlTransport.h"
#include "platform/assets/AssetsFolder.h"
#include "platform/log/Log.h"

namespace {

using pobo::cloud::Json;

// Printed as it stands by --help, followed by the two lists of operator commands. The defaults and
// ranges are written out by hand here, so a change to the ranges table or to a default in main
// needs the same change in this text.
const char* kHelp = R"(pobo-cloud: the local cloud of Pobo (database, sign-in, probe, geolocation).

Usage:
  pobo-cloud [options]                 serve over HTTP
  pobo-cloud [--data FILE] get PATH    print a database node
  pobo-cloud [--data FILE] set PATH JSON
                                       replace a database node (JSON null deletes it)
  pobo-cloud [--data FILE] info FILE   replace the game settings node "info" from a JSON file
  pobo-cloud [--data FILE] backup OUT  copy the data file into the new file OUT (readable by
                                       its owner only) while a server goes on serving it
  pobo-cloud [--data FILE] restore BACKUP
                                       copy a checked backup over the data file (refused while
                                       a server serves it; the replaced contents are kept
                                       beside it)
  pobo-cloud verify REPLAY...          replay recorded games with the game's engine and print
                                       what each earned (score, pickups, lives, stage digest)
                                       or why it proves nothing
  pobo-cloud replay-worker             replay games sent on stdin (the verifier's workers)
  pobo-cloud [--data FILE] check [--repair]
                                       check the data file; with --repair, copy what can be
                                       read into a new file in its place (the damaged one is
                                       kept beside it)

Options:
  --bind ADDR             address to listen on (default 127.0.0.1)
  --port N                port (default 8787; 0 picks a free one)
  --data FILE             SQLite data file (default $XDG_DATA_HOME/pobo/cloud.sqlite)
  --operator-secret S     auth=S reads and writes everything; prefer POBO_OPERATOR_SECRET
                          (without either, operator access over HTTP is off)
  --api-key K             key the sign-in endpoints require (env POBO_API_KEY; default: any)
  --country NAME          country answered on /json (env POBO_COUNTRY)
  --continent NAME        continent answered on /json
  --city NAME             city answered on /json
  --token-lifetime SECS   ID token lifetime (default 3600; 60 to 2592000)
  --max-connections N     open connections at most (default 4096; 1 to 100000)
  --max-per-address N     open connections from one address (default 256; 1 to 100000)
  --request-timeout SECS  time for one whole request, headers and body (default 10; 1 to 600)
  --match-leave-timeout SECS
                          silence after which a match player counts as gone (default 15;
                          1 to 3600)
  --keep-alive SECS       a streamed read hears a keep-alive after this much quiet (default 30;
                          1 to 3600)
  --max-streams N         streamed reads open at once (default 1000; 1 to 100000)
  --max-new-accounts N    local accounts one client address may make in an hour (default 10;
                          1 to 100000)
  --trusted-proxy ADDR    a reverse proxy in front: its X-Forwarded-For names the client for
                          the sign-in limits (from any other peer the header is ignored)
  --version               print the version and where the game's data is read from
  --request-log FILE      write the request log to FILE, one JSON object per line (secrets
                          in queries and headers masked), instead of one plain line each
  --request-log-max-mb N  rotate the request log when it would pass N MiB (default 64)
  --request-log-keep N    old request logs kept as FILE.1 ... FILE.N (default 5; 0 to 100)
  --test-payments         take payments at the built-in test service (no money moves;
                          its checkout pages are served below /pay/test/)
  --payment-service URL   the payment service's API (https), e.g. https://api.paystack.co;
                          its secret key comes from POBO_PAYMENT_SECRET_KEY or
                          --payment-secret-file (without a service or --test-payments,
                          payments are off)
  --payment-secret-file F a file holding the payment service's secret key
  --payment-checkout URL  where the service's checkout pages live (https; default: the
                          service's own address), e.g. https://checkout.paystack.com
  --payment-currency C    the currency payments are taken in (default NGN)
  --verify-workers N      processes replaying games at once (default: half the cores)
  --help                  this text

Addresses below http://ADDR:PORT:
  /db/<path>.json                  database (main and leaderboard roots: <base>/db)
  /v1/accounts:signInWithIdp       sign-in with a local access token
  /v1/token                        token refresh
  /local/signup                    new local account {displayName, email, password}
                                   -> {access_token}
  /local/login                     local login {email, password[, newPassword]} -> {access_token}
  /generate_204                    connectivity probe
  /json                            geolocation
  /auth/facebook, /user, /match/   tournament and one-against-one backend
  /metrics                         Prometheus text metrics (operator secret: ?auth= or
                                   "Authorization: Bearer")
  /healthz                         200 "ok" while the data file answers, else 503
  /payments/start, /payments/REF   a player's payment; /payments/webhook the service's call
)";

// Picks the first base that is set and not empty: XDG_DATA_HOME, then HOME, then the current
// folder. With just HOME=/srv/pobo the result is /srv/pobo/.local/share/pobo/cloud.sqlite. The
// path is merely built here; main makes the folder later.
std::string defaultDataFile() {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::filesystem::path(h) / ".local" / "share";
  else
    base = ".";
  return (base / "pobo" / "cloud.sqlite").string();
}

// A variable that is set but empty counts as set and gives an empty text, not the fallback.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : fallback;
}

std::optional<pobo::cloud::Path> operatorPath(const std::string& text) {
  return pobo::cloud::splitPath(text, false);
}

// The data folder: made for the server's user alone; one that others may enter is named.
void makePrivateFolder(const std::filesystem::path& folder) {
  // A bare file name such as cloud.sqlite has no parent folder, so there is nothing to make.
  if (folder.empty()) return;
  std::error_code ec;
  // True when the folder was newly made. One that existed before keeps its permissions, since it
  // may hold other things than the data file, and is merely named in the log below.
  if (std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return;
  }
  auto perms = std::filesystem::status(folder, ec).permissions();
  using P = std::filesystem::perms;
  // Mode 0755 has group and other bits and is logged; mode 0700 has none and passes silently.
  if (!ec && (perms & (P::group_all | P::others_all)) != P::none)
    pobo::Log::info("pobo-cloud: the data folder " + folder.string() +
                    " is open to other users; the data file itself is kept private");
}

// The data file and SQLite's files beside it readable and writable by the server's user only.
void keepPrivate(const std::string& dataFile) {
  // The empty tail is the data file itself; -wal and -shm are SQLite's write-ahead log and shared
  // memory beside it. Files that do not exist are passed over, and a failed change of mode is
  // ignored.
  for (const char* tail : {"", "-wal", "-shm", ".lock"}) {
    std::error_code ec;
    const std::filesystem::path file = dataFile + tail;
    if (std::filesystem::exists(file, ec))
      std::filesystem::permissions(
          file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
          std::filesystem::perm_options::replace, ec);
  }
}

// Returns the exit status 1, so that a caller can report and leave in one statement.
int fail(const std::string& text) {
  std::fprintf(stderr, "pobo-cloud: %s\n", text.c_str());
  return 1;
}

// The whole text as a decimal integer within [low, high].
std::optional<int64_t> number(const std::string& text, int64_t low, int64_t high) {
  // from_chars throws nothing and skips no spaces or plus sign, so " 80" and "+80" are refused. An
  // empty text or one too large for 64 bits sets r.ec, and "80x" stops before the end, which the
  // pointer comparison catches.
  int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < low || v > high)
    return std::nullopt;
  return v;
}

// Shared by the set and info commands. What normalize returns is both stored and printed, so the
// operator sees the node as it was written, which may differ from what was typed. A refusal by
// normalize or by the write ends in the same error message.
int setNode(pobo::cloud::LocalCloud& cloud, const std::string& pathText, const Json& value) {
  auto path = operatorPath(pathText);
  if (!path) return fail("invalid path: " + pathText);
  try {
    Json tree =
        pobo::cloud::normalize(value, nullptr, pobo::SystemClockSource().utcMillis(), path->size());
    cloud.store().write([&](pobo::cloud::TreeStore::Writer& w) {
      w.set(*path, tree);
      return 0;
    });
    std::cout << pobo::cloud::toWire(tree).dump(2) << "\n";
  } catch (const pobo::cloud::WriteRefused& e) {
    return fail(e.message);
  }
  return 0;
}

// Checks the payment settings and reads the secret key; an error text when they do not hold.
std::optional<std::string> paymentSettings(pobo::cloud::PaymentOptions& p,
                                           const std::string& secretFile) {
  using pobo::cloud::backend::PaymentDesk;
  // The settings are changed in place through this reference, even when a later check fails. The
  // return value reads the other way round from a success flag: empty means the settings hold.
  auto& s = p.service;
  // Filled in before the checks, so the currency is set for the test service too.
  if (s.currency.empty()) s.currency = "NGN";
  if (s.currency.size() != 3 ||
      s.currency.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
    return "--payment-currency needs a three-letter code such as NGN";
  // Without a service, a secret file or a checkout address is refused rather than ignored. A key
  // in the environment is not looked at here, so a variable left set does not stop a server that
  // takes no payments.
  if (s.baseUrl.empty()) {
    if (!secretFile.empty() || !s.checkoutOrigin.empty())
      return "the payment settings need --payment-service";
    return std::nullopt;
  }
  if (p.testService) return "--test-payments and --payment-service exclude each other";
  while (!s.baseUrl.empty() && s.baseUrl.back() == '/') s.baseUrl.pop_back();
  if (PaymentDesk::httpsOrigin(s.baseUrl).empty())
    return "--payment-service needs an https address";
  if (!s.checkoutOrigin.empty() && PaymentDesk::httpsOrigin(s.checkoutOrigin).empty())
    return "--payment-checkout needs an https address";
  // The environment is read first and a given file replaces it. An empty file does not fall back
  // to the environment: getline clears the key before reading, and the check for an empty key then
  // fails.
  s.secretKey = envOr("POBO_PAYMENT_SECRET_KEY", "");
  if (!secretFile.empty()) {
    std::ifstream in(secretFile);
    if (!in) return "cannot read " + secretFile;
    std::getline(in, s.secretKey);
    // getline reads the first line and drops its newline; this removes the carriage return of a
    // file with Windows line ends and any trailing spaces, which would otherwise become part of
    // the key.
    while (!s.secretKey.empty() && (s.secretKey.back() == '\r' || s.secretKey.back() == ' '))
      s.secretKey.pop_back();
  }
  if (s.secretKey.empty())
    return "--payment-service needs its secret key (POBO_PAYMENT_SECRET_KEY or "
           "--payment-secret-file)";
  // Made last, once every setting has held, so a refused configuration gets no transport.
  p.http = std::make_shared<pobo::CurlTransport>();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  pobo::cloud::LocalCloudOptions options;
  // Defaults and environment values go in before the arguments are read, so an option on the
  // command line overrides its variable.
  options.dataFile = defaultDataFile();
  options.operatorSecret = envOr("POBO_OPERATOR_SECRET", "");
  options.apiKey = envOr("POBO_API_KEY", "");
  options.country = envOr("POBO_COUNTRY", "");
  std::string bind = "127.0.0.1";
  int port = 8787;
  pobo::cloud::ServerLimits limits;
  std::vector<std::string> command;
  bool repair = false;
  std::string requestLogFile;
  size_t requestLogMaxMb = 64;
  int requestLogKeep = 5;
  // Half the cores replay games; the rest serve requests.
  int verifyWorkers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  std::string paymentSecretFile;
  for (size_t i = 0; i < args.size(); ++i) {
    // A reference to this element, not to args[i]: it still names the option after value() has
    // moved i on to the option's value.
    const std::string& a = args[i];
    // Consumes the next argument by moving i, so each option must call it once. Empty when the
    // option is the last argument. It takes whatever word follows, so a value may itself begin
    // with dashes.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    // Help and version leave from inside the loop, before a port, folder or data file is touched;
    // arguments after them are not looked at.
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::printf("\nOperator commands on the data file:\n%s", pobo::cloud::operatorCommandsHelp());
      std::printf("\nTournament backend:\n%s", pobo::cloud::backend::kOperatorCommandsHelp);
      return 0;
    } else if (a == "--version") {
      std::printf("pobo-cloud %s\ndata: %s\n", POBO_VERSION, pobo::assetsFolder().c_str());
      return 0;
    } else if (a == "--test-payments") {
      options.payments.testService = true;
    } else if (a == "--payment-service" || a == "--payment-secret-file" ||
               a == "--payment-checkout" || a == "--payment-currency") {
      if (!(v = value())) return fail(a + " needs a value");
      if (a == "--payment-service") options.payments.service.baseUrl = *v;
      if (a == "--payment-secret-file") paymentSecretFile = *v;
      if (a == "--payment-checkout") options.payments.service.checkoutOrigin = *v;
      if (a == "--payment-currency") options.payments.service.currency = *v;
    } else if (a == "--bind" || a == "--data" || a == "--operator-secret" || a == "--api-key" ||
               a == "--country" || a == "--continent" || a == "--city" || a == "--request-log" ||
               a == "--trusted-proxy") {
      if (!(v = value())) return fail(a + " needs a value");
      if (a == "--trusted-proxy") {
        boost::system::error_code bad;
        // Parsing into bad instead of throwing lets a wrong address end in a plain message. The
        // limit keeps the library's own spelling of the address, so 0:0:0:0:0:0:0:1 is stored as
        // ::1.
        auto proxy = boost::asio::ip::make_address(*v, bad);
        if (bad) return fail("--trusted-proxy needs an IP address, not " + *v);
        limits.trustedProxy = proxy.to_string();
      }
      if (a == "--bind") bind = *v;
      if (a == "--data") options.dataFile = *v;
      if (a == "--operator-secret") options.operatorSecret = *v;
      if (a == "--api-key") options.apiKey = *v;
      if (a == "--country") options.country = *v;
      if (a == "--continent") options.continent = *v;
      if (a == "--city") options.city = *v;
      if (a == "--request-log") requestLogFile = *v;
    } else if (a == "--port" || a == "--token-lifetime" || a == "--max-connections" ||
               a == "--max-per-address" || a == "--request-timeout" ||
               a == "--match-leave-timeout" || a == "--keep-alive" || a == "--max-streams" ||
               a == "--request-log-max-mb" || a == "--request-log-keep" ||
               a == "--max-new-accounts" || a == "--verify-workers") {
      struct Range {
        const char* name;
        int64_t low, high;
      };
      // Every option named in the condition above needs a row here: range stays null for a name
      // that is not found, and it is used below without a test. The bounds are inclusive, and 30 *
      // 86400 is the 2592000 seconds of the help text.
      static const Range ranges[] = {{"--port", 0, 65535},
                                     {"--token-lifetime", 60, 30 * 86400},
                                     {"--max-connections", 1, 100000},
                                     {"--max-per-address", 1, 100000},
                                     {"--request-timeout", 1, 600},
                                     {"--match-leave-timeout", 1, 3600},
                                     {"--keep-alive", 1, 3600},
                                     {"--max-streams", 1, 100000},
                                     {"--request-log-max-mb", 1, 100000},
                                     {"--request-log-keep", 0, 100},
                                     {"--max-new-accounts", 1, 100000},
                                     {"--verify-workers", 1, 256}};
      const Range* range = nullptr;
      for (const auto& r : ranges)
        if (a == r.name) range = &r;
      if (!(v = value())) return fail(a + " needs a value");
      auto n = number(*v, range->low, range->high);
      if (!n)
        return fail(a + " needs a whole number from " + std::to_string(range->low) + " to " +
                    std::to_string(range->high));
      if (a == "--port") port = static_cast<int>(*n);
      if (a == "--token-lifetime") options.tokenLifetimeSeconds = *n;
      if (a == "--max-connections") limits.maxConnections = static_cast<size_t>(*n);
      if (a == "--max-per-address") limits.maxPerAddress = static_cast<size_t>(*n);
      if (a == "--request-timeout") limits.requestDeadline = std::chrono::seconds(*n);
      // Given in seconds but kept in milliseconds, like the keep-alive below: 15 becomes 15000.
      // The upper bound of 3600 gives 3600000, which fits an int.
      if (a == "--match-leave-timeout") options.backend.matchLeaveTimeoutMs = *n * 1000;
      if (a == "--keep-alive") options.streams.keepAliveMs = static_cast<int>(*n * 1000);
      if (a == "--max-streams") options.streams.maxStreams = static_cast<size_t>(*n);
      if (a == "--request-log-max-mb") requestLogMaxMb = static_cast<size_t>(*n);
      if (a == "--request-log-keep") requestLogKeep = static_cast<int>(*n);
      if (a == "--max-new-accounts") options.newAccountsPerAddress = static_cast<int>(*n);
      if (a == "--verify-workers") verifyWorkers = static_cast<int>(*n);
    } else if (a == "--repair") {
      repair = true;
    } else if (a.rfind("--", 0) == 0) {
      return fail("unknown option " + a + " (see --help)");
    } else {
      // Command words and options may be mixed in any order. A word with a single dash, apart from
      // -h, lands here as well, so that set PATH -5 can store a negative number.
      command.push_back(a);
    }
  }

  // Replays need no data file.
  if (!command.empty() && command[0] == "verify") {
    if (command.size() < 2) return fail("verify needs replay files");
    // The result becomes the exit status. Leaving here also means that payment settings are not
    // checked for a replay.
    return pobo::verifyReplayFiles({command.begin() + 1, command.end()});
  }
  // The server starts its workers as this same program with this word, so it must match the one
  // given to selfWorkerCommand below.
  if (command.size() == 1 && command[0] == "replay-worker") return pobo::runReplayWorker();

  // Checked for every command that gets this far, not just for serving, so wrong payment options
  // also stop a get or a backup.
  if (auto bad = paymentSettings(options.payments, paymentSecretFile)) return fail(*bad);

  // Whatever this process creates is the server user's alone.
  ::umask(077);

  // A server that cannot have its port creates nothing: the port is taken first, and the
  // handlers it will call are made once the data file is open.
  pobo::cloud::LocalCloud* handler = nullptr;
  std::unique_ptr<pobo::cloud::OperationsRoutes> operations;
  // The handlers capture handler and operations by reference and use them without a test. Both are
  // still null here, so they must be set before server.start lets requests in. The plain request
  // lines are on when no request log file was named.
  pobo::cloud::CloudServer server(
      [&handler, &operations](const pobo::HttpRequest& r) {
        // The operations routes see each request first; one they leave unanswered goes on to the
        // cloud.
        if (auto answer = operations->handle(r)) return std::move(*answer);
        return handler->handle(r);
      },
      requestLogFile.empty(), limits,
      [&handler](const pobo::HttpRequest& r, const std::shared_ptr<pobo::HttpStreamSink>& sink) {
        return handler->stream(r, sink);
      });
  // From here on an empty command means that this process is to serve. An operator command skips
  // the port, so it can run while a server holds it.
  if (command.empty() && !server.listen(bind, port)) return fail(server.error());

  makePrivateFolder(std::filesystem::path(options.dataFile).parent_path());

  // Block the stop signals before any thread starts, so that only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit the mask of the thread that starts them, which is why this comes before the
  // rest. Operator commands keep the normal behaviour, so Ctrl-C still ends them.
  if (command.empty()) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Two servers on one file would each believe they own it.
  pobo::cloud::DataFileLock lock;
  std::string lockError;
  // The server holds the lock until main returns; being declared before cloud, it is destroyed
  // after it. Commands such as get and set do not ask for it and can work on a served file, while
  // restore and repair below take it themselves.
  if (command.empty() && !lock.acquire(options.dataFile, lockError)) return fail(lockError);
  // Also catches --repair without any command, which would otherwise start a server.
  if (repair && (command.size() != 1 || command[0] != "check"))
    return fail("--repair goes with check");

  // Backup, restore and check are handled before LocalCloud opens the data file, so they also work
  // on a file it would refuse as damaged or, for restore, replace one that is not open in this
  // process.
  if (command.size() == 2 && command[0] == "backup") {
    auto copied = pobo::cloud::backupDataFile(options.dataFile, command[1]);
    if (!copied.done) return fail(copied.error);
    std::printf("%s: backup of %s (%lld pages)\n", command[1].c_str(), options.dataFile.c_str(),
                static_cast<long long>(copied.pages));
    return 0;
  }
  if (command.size() == 2 && command[0] == "restore") {
    // The lock comes before the copy and is kept until the process ends, so no server can start on
    // a half-written file.
    if (!lock.acquire(options.dataFile, lockError))
      return fail(lockError + "; stop it before restoring");
    auto restored = pobo::cloud::restoreDataFile(command[1], options.dataFile);
    if (!restored.keptCopy.empty() && restored.done)
      std::printf("the replaced contents are kept as %s\n", restored.keptCopy.c_str());
    if (!restored.done) return fail(restored.error);
    std::printf("%s: restored from %s (%lld pages)\n", options.dataFile.c_str(), command[1].c_str(),
                static_cast<long long>(restored.pages));
    return 0;
  }
  if (command.size() == 1 && command[0] == "check") {
    // The exit status tells the outcomes apart: 0 for a sound or repaired file, 1 for one that is
    // missing or cannot be repaired, 2 for damage that was found and left as it is.
    if (!std::filesystem::exists(options.dataFile)) return fail(options.dataFile + " not found");
    // A repair replaces the file: never under a running server.
    if (repair && !lock.acquire(options.dataFile, lockError)) return fail(lockError);
    auto result = pobo::cloud::checkStore(options.dataFile);
    // A sound file returns here even with --repair, so a repair does not rewrite it.
    if (result.ok) {
      std::printf("%s: ok\n", options.dataFile.c_str());
      return 0;
    }
    std::printf("%s is damaged:\n", options.dataFile.c_str());
    for (const auto& p : result.problems) std::printf("  %s\n", p.c_str());
    if (!repair) {
      std::printf("Stop the server and run: pobo-cloud --data %s check --repair\n",
                  options.dataFile.c_str());
      return 2;
    }
    auto repaired = pobo::cloud::repairStore(options.dataFile);
    if (!repaired.done) return fail(repaired.error);
    std::printf("saved %lld rows into a new %s; the damaged file is kept as %s\n",
                static_cast<long long>(repaired.rowsSaved), options.dataFile.c_str(),
                repaired.damagedCopy.c_str());
    return 0;
  }

  // Every file sync of the served data file is counted for /metrics.
  if (command.empty()) pobo::cloud::countFileSyncs();
  // The first of two calls: it covers files left by an earlier run before they are opened. The
  // second, before serving, covers those that opening the data file has made.
  keepPrivate(options.dataFile);
  // Declared outside the try block because everything below uses it; past the handlers it is set,
  // since both of them return.
  std::unique_ptr<pobo::cloud::LocalCloud> cloud;
  try {
    cloud = std::make_unique<pobo::cloud::LocalCloud>(options);
    // Games are replayed by workers of this program, one process per core given them.
    if (auto worker = pobo::cloud::selfWorkerCommand("replay-worker");
        command.empty() && !worker.empty())
      cloud->backend().games().setVerifier(std::make_shared<pobo::cloud::ReplayVerifier>(
          std::move(worker), static_cast<size_t>(verifyWorkers)));
  } catch (const pobo::cloud::DamagedStore& e) {
    // This exception's own text is printed as it is, while any other gets the data file's name put
    // before it.
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail("cannot open " + options.dataFile + ": " + e.what());
  }

  if (!command.empty()) {
    // These commands are tried first. An empty result means that the word is not one of them and
    // the search goes on below; otherwise the command has run and its output and status are passed
    // on.
    if (auto done = pobo::cloud::runOperatorCommand(*cloud, command)) {
      std::fputs(done->out.c_str(), stdout);
      // Called for its message on stderr alone: the exit status is the command's own, which may
      // differ from the 1 that fail returns.
      if (!done->err.empty()) fail(done->err);
      return done->code;
    }
    // pobo-cloud games [UID] is the backend's list of verified games.
    if (command[0] == "games") command.insert(command.begin(), "backend");
    // Taken after the insertion above, which moves the vector's elements and would leave an
    // earlier reference pointing at the wrong word. The words games UID have become backend games
    // UID by now.
    const std::string& verb = command[0];
    if (verb == "backend")
      return pobo::cloud::backend::runOperatorCommand(cloud->backend(), command, std::cout,
                                                      std::cerr);
    if (verb == "get" && command.size() == 2) {
      auto path = operatorPath(command[1]);
      if (!path) return fail("invalid path: " + command[1]);
      // A damaged value is reported, never the end of the process.
      try {
        Json node =
            cloud->store().read([&](pobo::cloud::TreeStore::Reader& r) { return r.get(*path); });
        std::cout << pobo::cloud::toWire(node).dump(2) << "\n";
      } catch (const std::exception& e) {
        return fail("cannot read " + command[1] + " (" + e.what() + "); run: pobo-cloud --data " +
                    options.dataFile + " check");
      }
      return 0;
    }
    if (verb == "set" && command.size() == 3) {
      // The last argument turns exceptions off, so bad input gives a discarded value to test for.
      // A text needs its JSON quotes: hello is refused, "hello" is stored.
      Json value = Json::parse(command[2], nullptr, false);
      if (value.is_discarded()) return fail("not JSON: " + command[2]);
      return setNode(*cloud, command[1], value);
    }
    if (verb == "info" && command.size() == 2) {
      std::ifstream in(command[1]);
      if (!in) return fail("cannot read " + command[1]);
      std::stringstream text;
      text << in.rdbuf();
      Json value = Json::parse(text.str(), nullptr, false);
      // One test covers two cases: input that does not parse gives a discarded value, which is not
      // an object either. An empty file ends here too.
      if (!value.is_object()) return fail(command[1] + " does not hold a JSON object");
      // The game stops reading the settings at the first missing key.
      const Json required = pobo::cloud::LocalCloud::defaultInfo();
      // The required keys come from the built-in defaults, so a key added there is demanded here
      // at once. Just the presence of a key is checked, not the type of its value, and extra keys
      // pass.
      for (auto it = required.begin(); it != required.end(); ++it)
        if (!value.contains(it.key())) return fail("info needs the key \"" + it.key() + "\"");
      return setNode(*cloud, "info", value);
    }
    // Also reached by a known word with the wrong number of arguments, such as get without a path.
    return fail("unknown command (see --help)");
  }

  // Stays null without --request-log, which the observer below tests for. The observer holds a
  // copy of the pointer, so the log lives as long as it may be written to.
  std::shared_ptr<pobo::cloud::RequestLog> requestLog;
  if (!requestLogFile.empty()) {
    // The shift turns MiB into bytes: 64 becomes 67108864.
    requestLog = std::make_shared<pobo::cloud::RequestLog>(requestLogFile, requestLogMaxMb << 20,
                                                           requestLogKeep);
    if (!requestLog->open(lockError)) return fail(lockError);
  }
  keepPrivate(options.dataFile);
  // The server's handlers see this and the next assignment through their references; from here
  // they have something to call.
  handler = cloud.get();
  operations = std::make_unique<pobo::cloud::OperationsRoutes>(*cloud, options.operatorSecret,
                                                               options.dataFile);
  auto& metrics = pobo::cloud::Metrics::process();
  // Set before the server starts, so that the first request is already counted.
  server.observe(
      [requestLog, &metrics](const pobo::HttpRequest& r, int status, double seconds, size_t bytes) {
        metrics.request(r.method, r.path(), status, seconds);
        if (requestLog) requestLog->write(r, status, seconds, bytes);
      });
  using Values = std::vector<std::pair<std::string, double>>;
  // Each value pairs a label text with a number. The version goes into a label because a gauge's
  // value must be numeric; gauges without labels pass an empty text.
  metrics.gauge("pobo_build_info", "The running version (the value is always 1).", [] {
    return Values{{std::string("version=\"") + POBO_VERSION + "\"", 1}};
  });
  // Milliseconds become seconds, the unit in the gauge's name. The lambda copies the result, so
  // the value stays that of the start.
  const double started = static_cast<double>(pobo::SystemClockSource().utcMillis()) / 1000;
  metrics.gauge("process_start_time_seconds", "When the server started (Unix time).", [started] {
    return Values{{"", started}};
  });
  metrics.gauge("pobo_open_connections", "Client connections open.", [&server] {
    return Values{{"", static_cast<double>(server.connections())}};
  });
  metrics.gauge("pobo_open_streams", "Streamed database reads open.", [handler] {
    return Values{{"", static_cast<double>(handler->openStreams())}};
  });
  // Comes after the handlers, the observer and the gauges are in place, since requests may arrive
  // from this moment on.
  if (!server.start(bind, port)) return fail(server.error());
  if (auto* test = cloud->testPayments()) {
    // A browser on this machine opens the test checkout; a wildcard bind is reached on loopback.
    std::string base = server.baseUrl();
    // Asks the server for its port instead of using the one requested, which is 0 when --port 0
    // leaves the choice to the system.
    if (bind == "0.0.0.0") base = "http://127.0.0.1:" + std::to_string(server.port());
    test->setCheckoutBase(base);
  }
  std::printf("pobo-cloud: listening on %s (data %s, operator access %s)\n",
              server.baseUrl().c_str(), options.dataFile.c_str(),
              options.operatorSecret.empty() ? "off" : "on");
  // Output to a pipe or file is buffered in full, and main now sleeps: without the flush, a
  // program waiting for this line would not see it until the server ends.
  std::fflush(stdout);
  int sig = 0;
  // Sleeps until SIGINT or SIGTERM arrives, while other threads serve. It relies on the mask set
  // above: an unblocked signal would end the process at once, without the orderly stop that
  // follows.
  sigwait(&stopSignals, &sig);
  pobo::Log::info("pobo-cloud: stopping");
  // Requests in progress finish and are answered; idle connections close.
  server.stop();
  return 0;
}
