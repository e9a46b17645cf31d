#pragma once
// pobo's deployment settings: cloud addresses, keys, links. Read from
// $XDG_CONFIG_HOME/pobo/settings.json (or --settings FILE / POBO_SETTINGS), then POBO_*
// environment variables, then command-line flags; a later source wins. Every setting has the
// same name in all three: "database-url" in the file, POBO_DATABASE_URL, --database-url.
// Unset cloud addresses mean the embedded local cloud. Secrets (API key, client token,
// bearer token) are never logged: use describe() for logs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cloud/LocalCloud.h"

namespace pobo {

struct Settings {
  // Cloud database roots: the main one (users, info, invites, withdrawals) and the
  // leaderboard one. Empty: the embedded local cloud.
  std::string databaseUrl;
  std::string leaderboardDatabaseUrl;
  // Identity service: sign-in ("<auth-url>/v1/accounts:signInWithIdp") and token refresh
  // ("<token-url>/v1/token"), and the API key both take.
  std::string authUrl;
  std::string tokenUrl;
  std::string apiKey;  // secret
  // Social login (device flow): app id, client token, graph address.
  std::string socialAppId;
  std::string socialClientToken;  // secret
  std::string socialGraphUrl = "https://graph.facebook.com";
  // Tournament backend base URL. Empty: the embedded local cloud.
  std::string backendUrl;
  // Connectivity check (answers 204 on /generate_204) and IP geolocation (answers /json).
  std::string probeUrl;
  std::string geolocationUrl;
  // Links.
  std::string storeHost = "play.google.com";
  std::string packageId = "com.pobo.game";
  std::string socialPageUrl;     // the maker's page on the social network
  std::string photoPageUrl;      // the maker's page on the photo-sharing network
  std::string developerPageUrl;  // the maker's developer page in the store
  std::string privacyPolicyUrl;
  std::string supportEmail;
  // Payment bridge.
  std::string paymentBearerToken;  // secret
  // Time-outs.
  int httpTimeoutMs = 15000;
  int probeTimeoutMs = 3000;
  int backendTimeoutMs = 60000;
  // A one-against-one player silent this long has left the match.
  int matchLeaveTimeoutMs = 15000;
  // House ads: the placements that fill when loaded, how long a load takes, and the
  // rewarded video's countdown.
  std::string adFill = "banner,video,interstitial,reward";
  int adLoadDelayMs = 1000;
  int adRewardMs = 5000;
  // The embedded local cloud.
  std::string localCloudData;  // default $XDG_DATA_HOME/pobo/cloud.sqlite
  std::string country;         // its geolocation answer
  std::string continent;
  std::string city;

  // Reads the three sources. `env` looks a variable up (nullopt when unset); `args` are the
  // command-line arguments without the program name. Arguments that are not settings are
  // left in `rest`, in order, for the other option readers. False with a one-line reason on a
  // malformed file, an unknown key in it, a flag without its value or a bad number.
  static bool load(const std::vector<std::string>& args,
                   const std::function<std::optional<std::string>(const std::string&)>& env,
                   Settings& out, std::vector<std::string>& rest, std::string& error);
  // The same with the process environment.
  static bool load(const std::vector<std::string>& args, Settings& out,
                   std::vector<std::string>& rest, std::string& error);

  // True when the database addresses are unset: the game runs the local cloud in-process.
  bool embeddedCloud() const { return databaseUrl.empty() && leaderboardDatabaseUrl.empty(); }
  // A copy whose unset cloud addresses (databases, identity, probe, geolocation) point at a
  // local cloud answering on `base` (for the embedded cloud, the in-process transport's base).
  Settings withLocalCloud(const std::string& base) const;
  // Options for the embedded local cloud.
  cloud::LocalCloudOptions localCloudOptions() const;

  // One line for the log: every setting, secrets shown only as set or unset, addresses
  // without their query (which may carry credentials).
  std::string describe() const;
};

// The settings part of `pobo --help`.
std::string settingsHelp();

}  // namespace pobo
