#pragma once
// Where the game's links lead: deployment settings, set by the app (or a test) before the
// scene starts and read when a link control is pressed. An empty address means the link is
// not set up for this build. Thread-safe.
#include <string>

namespace pobo {

struct LinkSettings {
  std::string storeHost;         // the app store's host ("play.google.com")
  std::string packageId;         // the app's own id in the store
  std::string socialPageUrl;     // the maker's page on the social network
  std::string photoPageUrl;      // the maker's page on the photo-sharing network
  std::string developerPageUrl;  // the maker's developer page in the store
  std::string privacyPolicyUrl;
  std::string supportEmail;
};

class Links {
 public:
  static void set(LinkSettings links);
  static LinkSettings get();
  // The store's app-details page of the game ("https://<host>/store/apps/details?id=<id>"),
  // or "" when the host or the id is not set.
  static std::string storePage();
};

}  // namespace pobo
