// The link addresses and the payment bridge, each kept under a lock: the app sets them before
// the scene starts, the main thread reads them.
#include <mutex>

#include "platform/log/Log.h"
#include "platform/services/AppLinks.h"
#include "platform/services/PaymentBridge.h"

namespace pobo {
namespace {

std::mutex g_mutex;
AppLinks g_links;
std::shared_ptr<PaymentBridgeClass> g_bridge;
std::string g_bearerToken;

}  // namespace

std::string AppLinks::storePage() const {
  if (storeHost.empty() || packageId.empty()) return {};
  return "https://" + storeHost + "/store/apps/details?id=" + packageId;
}

void AppLinks::set(AppLinks links) {
  std::lock_guard lock(g_mutex);
  g_links = std::move(links);
}

AppLinks AppLinks::get() {
  std::lock_guard lock(g_mutex);
  return g_links;
}

std::shared_ptr<PaymentBridgeClass> PaymentBridge::open(const std::string& className) {
  std::lock_guard lock(g_mutex);
  if (!g_bridge) Log::error("No payment bridge class " + className);
  return g_bridge;
}

void PaymentBridge::setBackend(std::shared_ptr<PaymentBridgeClass> backend) {
  std::lock_guard lock(g_mutex);
  g_bridge = std::move(backend);
}

void PaymentBridge::setBearerToken(std::string token) {
  std::lock_guard lock(g_mutex);
  g_bearerToken = std::move(token);
}

std::string PaymentBridge::bearerToken() {
  std::lock_guard lock(g_mutex);
  return g_bearerToken;
}

}  // namespace pobo
