/*
 * Shows local notifications on the desktop through libnotify. A presenter exists only after
 * connect has started libnotify and had an answer from the service, so present can go straight to
 * building and sending. Picture names become file paths on the way, and a missing picture leaves
 * the notification without one.
 */
#include "desktop/DesktopNotificationPresenter.h"

#include <libnotify/notify.h>

#include <filesystem>

#include "platform/log/Log.h"

namespace pobo {

std::shared_ptr<DesktopNotificationPresenter> DesktopNotificationPresenter::connect(
    const std::string& iconFolder) {
  if (!notify_is_initted() && !notify_init("Pobo")) {
    Log::info("No desktop notification service: notifications show as toasts");
    return nullptr;
  }
  char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
  // Asks the service itself, so a session bus without one is found out here.
  if (!notify_get_server_info(&name, &vendor, &version, &spec)) {
    // Undoes notify_init, so a later connect starts afresh.
    notify_uninit();
    Log::info("No desktop notification service: notifications show as toasts");
    return nullptr;
  }
  Log::info(std::string("Desktop notifications through ") + (name ? name : "?"));
  // The caller owns these four strings; g_free accepts null.
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(spec);
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<DesktopNotificationPresenter>(
      new DesktopNotificationPresenter(iconFolder));
}

DesktopNotificationPresenter::~DesktopNotificationPresenter() {
  if (notify_is_initted()) notify_uninit();
}

// Empty when the name is empty or the file is missing. The path is made absolute because the
// service is another process with its own working directory.
std::string DesktopNotificationPresenter::iconPath(const std::string& name) const {
  if (name.empty()) return {};
  std::filesystem::path p = std::filesystem::path(iconFolder_) / (name + ".svg");
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return {};
  return std::filesystem::absolute(p, ec).string();
}

bool DesktopNotificationPresenter::present(const LocalNotification& n) {
  const std::string icon = iconPath(n.smallIcon);
  NotifyNotification* shown = notify_notification_new(n.title.c_str(), n.text.c_str(),
                                                      icon.empty() ? nullptr : icon.c_str());
  if (!shown) return false;
  const std::string image = iconPath(n.largeIcon);
  // The hint takes over the floating GVariant, so nothing is freed here.
  if (!image.empty())
    notify_notification_set_hint(shown, "image-path", g_variant_new_string(image.c_str()));
  notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string("pobo"));
  // Importance 5 and up is critical, 3 and 4 normal, 2 and below low.
  notify_notification_set_urgency(shown, n.importance >= 5   ? NOTIFY_URGENCY_CRITICAL
                                         : n.importance >= 3 ? NOTIFY_URGENCY_NORMAL
                                                             : NOTIFY_URGENCY_LOW);
  GError* error = nullptr;
  const bool ok = notify_notification_show(shown, &error);
  if (!ok) {
    Log::error(std::string("Desktop notification failed: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  } else {
    Log::info("Notification shown: " + n.title);
  }
  // Drops our reference on success and failure alike.
  g_object_unref(G_OBJECT(shown));
  return ok;
}

}  // namespace pobo
