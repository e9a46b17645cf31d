/*
 * Keeps one process-wide set of link settings behind a mutex; set() replaces it whole and get()
 * returns a copy.
 */
#include "platform/services/Links.h"

#include <mutex>

#include "platform/http/Http.h"

namespace pobo {
namespace {

std::mutex g_mutex;
LinkSettings g_links;

}  // namespace

void Links::set(LinkSettings links) {
  std::lock_guard lock(g_mutex);
  g_links = std::move(links);
}

LinkSettings Links::get() {
  std::lock_guard lock(g_mutex);
  return g_links;
}

std::string Links::storePage() {
  // Working on one copy keeps host and id from the same set() call.
  LinkSettings l = get();
  if (l.storeHost.empty() || l.packageId.empty()) return "";
  return "https://" + l.storeHost + "/store/apps/details?id=" + urlEncode(l.packageId);
}

}  // namespace pobo
