#pragma once
// The addresses that leave the game: the store page, the maker's pages, the privacy policy
// and the support mail address. Settings of the deployment, set once by the app (or a test)
// before the scene starts; read on the main thread when a link is followed. An empty address
// is not configured: the caller tells the player instead of opening nothing.
#include <string>

namespace pobo {

struct AppLinks {
  std::string storeHost;  // the app store's host; the store page is built on it
  std::string packageId;  // the app's own package identifier on the store
  std::string socialPageUrl;
  std::string photoPageUrl;
  std::string developerPageUrl;
  std::string privacyPolicyUrl;
  std::string supportEmail;

  // "https://<storeHost>/store/apps/details?id=<packageId>"; empty when either is unset.
  std::string storePage() const;

  static void set(AppLinks links);
  static AppLinks get();
};

}  // namespace pobo
