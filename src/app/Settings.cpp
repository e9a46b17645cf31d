/*
 * Gathers the program's settings from a JSON file, then environment variables, then flags, and
 * prints them as a log line or as help. One table ties a setting's name to its member of Settings,
 * and the three sources, the description and the help all work from it. Values from the three
 * sources pass through assign as text, so they meet the same checks. Loading stops at the first
 * error with a message, and the settings may then be partly filled.
 */
#include "app/Settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace pobo {
namespace {

// A row sets exactly one of text and millis, and the code tells the two kinds apart by which
// pointer is not null. A new setting needs only its member in Settings and a row in the table.
struct Field {
  const char* name;  // file key; flag "--<name>"; variable POBO_<NAME> with '-' as '_'
  const char* help;
  std::string Settings::*text = nullptr;
  int Settings::*millis = nullptr;  // given in seconds
  bool secret = false;
};

// The order here is the order of the help and of the description. A secret row must be flagged as
// such, or describe prints its value.
const Field kFields[] = {
    {"database-url", "main cloud database root (empty: embedded local cloud)",
     &Settings::databaseUrl},
    {"leaderboard-database-url", "leaderboard cloud database root (empty: embedded local cloud)",
     &Settings::leaderboardDatabaseUrl},
    {"auth-url", "identity service sign-in address", &Settings::authUrl},
    {"token-url", "identity service token-refresh address", &Settings::tokenUrl},
    {"api-key", "identity service API key (secret)", &Settings::apiKey, nullptr, true},
    {"social-app-id", "social-login app id", &Settings::socialAppId},
    {"social-client-token", "social-login client token (secret)", &Settings::socialClientToken,
     nullptr, true},
    {"social-graph-url", "social-login graph address", &Settings::socialGraphUrl},
    {"backend-url", "tournament backend base URL (empty: embedded local cloud)",
     &Settings::backendUrl},
    {"probe-url", "connectivity check address, answers 204 (empty: embedded local cloud)",
     &Settings::probeUrl},
    {"geolocation-url", "IP geolocation address, answers /json (empty: embedded local cloud)",
     &Settings::geolocationUrl},
    {"store-host", "app store host of the store page", &Settings::storeHost},
    {"package-id", "the app's package id on the store", &Settings::packageId},
    {"social-page-url", "the maker's social network page", &Settings::socialPageUrl},
    {"photo-page-url", "the maker's photo-sharing page", &Settings::photoPageUrl},
    {"developer-page-url", "the maker's developer page in the store", &Settings::developerPageUrl},
    {"privacy-policy-url", "privacy-policy page", &Settings::privacyPolicyUrl},
    {"support-email", "support mail address", &Settings::supportEmail},
    {"payment-bearer-token", "payment bridge bearer token (secret)", &Settings::paymentBearerToken,
     nullptr, true},
    {"http-timeout", "HTTP time-out in seconds", nullptr, &Settings::httpTimeoutMs},
    {"backend-timeout", "tournament backend time-out in seconds", nullptr,
     &Settings::backendTimeoutMs},
    {"probe-timeout", "connectivity probe time-out in seconds", nullptr, &Settings::probeTimeoutMs},
    {"match-leave-timeout", "seconds of silence after which a 1v1 player has left", nullptr,
     &Settings::matchLeaveTimeoutMs},
    {"ad-fill", "house ads: placements that fill (banner,video,interstitial,reward; none)",
     &Settings::adFill},
    {"ad-load-delay", "house ads: seconds a placement takes to load", nullptr,
     &Settings::adLoadDelayMs},
    {"ad-reward-seconds", "house ads: the rewarded video's countdown in seconds", nullptr,
     &Settings::adRewardMs},
    {"local-cloud-data",
     "embedded local cloud data file (default $XDG_DATA_HOME/pobo/cloud.sqlite)",
     &Settings::localCloudData},
    {"country", "embedded local cloud: country of the geolocation answer", &Settings::country},
    {"continent", "embedded local cloud: continent of the geolocation answer",
     &Settings::continent},
    {"city", "embedded local cloud: city of the geolocation answer", &Settings::city},
};

// For example, "http-timeout" becomes POBO_HTTP_TIMEOUT. The cast to unsigned char is needed
// because toupper is undefined for negative values other than EOF.
std::string envName(const char* name) {
  std::string out = "POBO_";
  for (const char* c = name; *c; ++c)
    out += *c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return out;
}

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid.
const Field* findField(const std::string& name) {
  for (const auto& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

// Text is stored as it is, and an empty value replaces a default. Times arrive in seconds and are
// stored in milliseconds; a refused one leaves the setting unchanged.
bool assign(Settings& s, const Field& f, const std::string& value, const std::string& where,
            std::string& error) {
  if (f.text) {
    s.*f.text = value;
    return true;
  }
  double seconds = 0;
  auto r = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The number must use up the whole value, so "5s" is refused because parsing stops at the "s".
  // from_chars also accepts "inf" and "nan", which the finite test turns away.
  if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() ||
      !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
    error = where + ": " + f.name + " wants a number of seconds (above 0, at most 3600), not '" +
            value + "'";
    return false;
  }
  // Rounded, not cut: 1.005 times 1000 is slightly below 1005 in floating point and would lose a
  // millisecond. The upper limit gives 3,600,000, which fits an int.
  s.*f.millis = static_cast<int>(std::lround(seconds * 1000));
  return true;
}

bool readFile(const std::string& path, Settings& s, std::string& error) {
  std::ifstream in(path);
  if (!in) return true;  // no file: defaults
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which is not an object either, so
  // one test covers both cases.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  for (auto it = j.begin(); it != j.end(); ++it) {
    const Field* f = findField(it.key());
    // An unknown key refuses the file, so a misspelt name is reported instead of ignored.
    if (!f) {
      error = path + ": unknown setting \"" + it.key() + "\" (see pobo --help)";
      return false;
    }
    // A time may be written as 1.5 or "1.5"; the number is turned back into text so that assign
    // checks both alike. A number for a text setting is refused, as are booleans, null, arrays and
    // objects.
    std::string value;
    if (it->is_string())
      value = it->get<std::string>();
    else if (it->is_number() && f->millis)
      value = it->dump();
    else {
      error = path + ": " + f->name + " wants " + (f->millis ? "a number" : "text");
      return false;
    }
    if (!assign(s, *f, value, path, error)) return false;
  }
  return true;
}

// An empty variable counts as unset. With neither variable the data goes under the current
// directory.
std::string dataHome(const std::function<std::optional<std::string>(const std::string&)>& env) {
  if (auto x = env("XDG_DATA_HOME"); x && !x->empty()) return *x;
  if (auto h = env("HOME"); h && !h->empty()) return *h + "/.local/share";
  return ".";
}

// Query and fragment can carry keys, so they stay out of the log: "host/path?key=1" becomes
// "host/path?<hidden>".
std::string withoutQuery(const std::string& url) {
  auto q = url.find_first_of("?#");
  return q == std::string::npos ? url : url.substr(0, q) + "?<hidden>";
}

}  // namespace

bool Settings::load(const std::vector<std::string>& args,
                    const std::function<std::optional<std::string>(const std::string&)>& env,
                    Settings& out, std::vector<std::string>& rest, std::string& error) {
  // Both outputs are reset first, so nothing from an earlier load remains.
  out = Settings();
  rest.clear();
  // The file named on the command line or in the environment, else the standard place.
  std::string file;
  if (auto f = env("POBO_SETTINGS")) file = *f;
  // The file must be known before the flags are applied, hence this separate pass over the
  // arguments. The last --settings wins. The loop stops one short so that a value always follows;
  // a missing one is reported by the later pass.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--settings") file = args[i + 1];
  if (file.empty()) {
    std::string config;
    if (auto x = env("XDG_CONFIG_HOME"); x && !x->empty())
      config = *x;
    else if (auto h = env("HOME"); h && !h->empty())
      config = *h + "/.config";
    // Without a configuration folder the name stays empty and no file is read.
    if (!config.empty()) file = config + "/pobo/settings.json";
  }
  if (!file.empty() && !readFile(file, out, error)) return false;

  // A variable that is set but empty still counts: it blanks a text setting and is an error for a
  // time.
  for (const auto& f : kFields)
    if (auto v = env(envName(f.name)))
      if (!assign(out, f, *v, envName(f.name), error)) return false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const Field* f = a.rfind("--", 0) == 0 ? findField(a.substr(2)) : nullptr;
    // Arguments that are not settings are handed back in their order for the caller to interpret.
    if (!f && a != "--settings") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    // The next argument is taken as the value whatever it looks like, so "--country --city" sets
    // the country to "--city". For --settings it is only skipped, since the file has been read
    // already.
    ++i;
    if (f && !assign(out, *f, args[i], a, error)) return false;
  }
  // Filled last, so that a path from the file, the environment or a flag takes precedence.
  if (out.localCloudData.empty()) out.localCloudData = dataHome(env) + "/pobo/cloud.sqlite";
  return true;
}

bool Settings::load(const std::vector<std::string>& args, Settings& out,
                    std::vector<std::string>& rest, std::string& error) {
  return load(
      args,
      [](const std::string& name) -> std::optional<std::string> {
        // getenv gives null for an unset variable, and this keeps it distinct from an empty one.
        // The text is copied at once because a later change to the environment can invalidate the
        // pointer.
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      out, rest, error);
}

// Works on a copy and fills only empty addresses, so a configured service stays in use beside
// local ones. Both databases then share one root.
Settings Settings::withLocalCloud(const std::string& base) const {
  Settings s = *this;
  std::string db = base + cloud::LocalCloud::kDatabasePath;
  if (s.databaseUrl.empty()) s.databaseUrl = db;
  if (s.leaderboardDatabaseUrl.empty()) s.leaderboardDatabaseUrl = db;
  if (s.authUrl.empty()) s.authUrl = base;
  if (s.tokenUrl.empty()) s.tokenUrl = base;
  if (s.probeUrl.empty()) s.probeUrl = base + "/generate_204";
  if (s.geolocationUrl.empty()) s.geolocationUrl = base + "/json";
  return s;
}

cloud::LocalCloudOptions Settings::localCloudOptions() const {
  cloud::LocalCloudOptions o;
  o.dataFile = localCloudData;
  o.country = country;
  o.continent = continent;
  o.city = city;
  o.backend.matchLeaveTimeoutMs = matchLeaveTimeoutMs;
  // The embedded cloud pays at its own test service: nothing real is charged on one machine.
  o.payments.testService = true;
  return o;
}

// Secrets show only whether they are set. Times are shown in seconds, so 1500 ms reads "1.5s".
std::string Settings::describe() const {
  std::string out = "Settings:";
  for (const auto& f : kFields) {
    out += ' ';
    out += f.name;
    out += '=';
    if (f.millis) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%gs", this->*f.millis / 1000.0);
      out += buf;
    } else if (f.secret) {
      out += (this->*f.text).empty() ? "<unset>" : "<set>";
    } else {
      const std::string& v = this->*f.text;
      out += v.empty() ? "<unset>" : withoutQuery(v);
    }
  }
  return out;
}

std::string settingsHelp() {
  std::string out =
      "Settings (file $XDG_CONFIG_HOME/pobo/settings.json or --settings FILE, then environment,\n"
      "then flags; a later one wins):\n";
  // Defaults are read from a fresh Settings, so the help follows the values in the code.
  const Settings defaults;
  for (const auto& f : kFields) {
    std::string line = "  --" + std::string(f.name) + " VALUE";
    // Pads to column 34, or by one space when the name is longer: "  --http-timeout VALUE" has 22
    // characters and gains 12. The variable name is padded to column 66 in the same way.
    line.resize(std::max<size_t>(line.size() + 1, 34), ' ');
    line += envName(f.name);
    line.resize(std::max<size_t>(line.size() + 1, 66), ' ');
    line += f.help;
    if (f.text && !(defaults.*f.text).empty()) line += " (default " + defaults.*f.text + ")";
    if (f.millis) line += " (default " + std::to_string(defaults.*f.millis / 1000) + ")";
    out += line + "\n";
  }
  // Added by hand because --settings is not in the table: it names the source, not a stored value.
  out +=
      "  --settings FILE                 POBO_SETTINGS                   settings file to read\n";
  return out;
}

}  // namespace pobo
