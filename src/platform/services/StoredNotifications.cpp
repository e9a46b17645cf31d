/*
 * Keeps scheduled notifications as one JSON array in the preferences store and hands the due ones
 * to a presenter. Each change is a full cycle: load() parses and sorts the array, the caller edits
 * the list, and save() writes it back and refreshes nextDue_. That field lets deliverDue() return
 * without touching the store on frames when nothing is due. Fire times are UTC milliseconds,
 * compared with Clock.
 */
#include "platform/services/StoredNotifications.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "platform/services/Toasts.h"
#include "platform/text/Utf8.h"
#include "platform/time/Clock.h"

namespace pobo {

namespace {

// The keys must match those fromJson() reads, since this is the form that survives a restart. A
// renamed key makes entries already stored lose that field, or become unreadable if it is "id" or
// "fireAt".
nlohmann::json toJson(const LocalNotification& n) {
  return {{"id", n.channelId},
          {"channel", n.channelName},
          {"description", n.channelDescription},
          {"importance", n.importance},
          {"title", n.title},
          {"text", n.text},
          {"smallIcon", n.smallIcon},
          {"largeIcon", n.largeIcon},
          {"fireAt", n.fireAtUtcMillis}};
}

// Only "id" and "fireAt" are required: at() throws when they are missing, while value() fills in a
// default for the rest. A field of the wrong type throws too, and load() catches it.
LocalNotification fromJson(const nlohmann::json& j) {
  LocalNotification n;
  n.channelId = j.at("id").get<std::string>();
  n.channelName = j.value("channel", "");
  n.channelDescription = j.value("description", "");
  n.importance = j.value("importance", 4);
  n.title = j.value("title", "");
  n.text = j.value("text", "");
  n.smallIcon = j.value("smallIcon", "");
  n.largeIcon = j.value("largeIcon", "");
  n.fireAtUtcMillis = j.at("fireAt").get<int64_t>();
  return n;
}

// An empty list gives the largest int64_t, which deliverDue() reads as nothing to wait for.
int64_t earliest(const std::vector<LocalNotification>& list) {
  int64_t t = std::numeric_limits<int64_t>::max();
  for (const auto& n : list) t = std::min(t, n.fireAtUtcMillis);
  return t;
}

// Pictographs and their joiners and selectors: the game's fonts have no such glyphs.
bool pictograph(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) ||
         (c >= 0x2B00 && c <= 0x2BFF) || c == 0xFE0F || c == 0x200D;
}

// `s` without pictographs, runs of blanks made one and the ends trimmed.
std::string plainText(const std::string& s) {
  // Pictographs are dropped before blanks are compared, so the blanks on both sides of one
  // collapse: "Hi", blank, gift, blank, "you" becomes "Hi you". A blank is also refused while the
  // result is empty, which trims the front; the loop below trims the end.
  std::u32string out;
  for (char32_t c : utf8::decode(s))
    if (!pictograph(c) && !(c == U' ' && (out.empty() || out.back() == U' '))) out.push_back(c);
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return utf8::encode(out);
}

}  // namespace

std::string ToastNotificationPresenter::toastText(const LocalNotification& n) {
  const std::string title = plainText(n.title), text = plainText(n.text);
  if (text.empty()) return title;
  if (title.empty()) return text;
  return title + " " + text;
}

bool ToastNotificationPresenter::present(const LocalNotification& n) {
  // Only leading blanks are cut for the log line, which keeps any pictographs; the toast gets the
  // cleaned text. A text of nothing but blanks gives npos, which substr() would reject with an
  // exception.
  const auto start = n.text.find_first_not_of(' ');
  Log::info("Notification: " + n.title + " " +
            (start == std::string::npos ? std::string() : n.text.substr(start)));
  Toasts::show(toastText(n));
  return true;
}

StoredNotifications::StoredNotifications(std::shared_ptr<PrefsStore> store,
                                         std::shared_ptr<NotificationPresenter> presenter)
    : store_(std::move(store)), presenter_(std::move(presenter)) {
  // Reads the store once at the start, so a notification that came due while the game was closed
  // is delivered by the first deliverDue().
  nextDue_ = earliest(load());
}

void StoredNotifications::setPresenter(std::shared_ptr<NotificationPresenter> presenter) {
  presenter_ = std::move(presenter);
}

std::vector<LocalNotification> StoredNotifications::load() {
  std::vector<LocalNotification> list;
  const std::string text = store_->getString(kPrefsKey);
  if (text.empty()) return list;
  // The try spans the whole array, so one bad entry discards the entire list, including the
  // entries already read.
  try {
    for (const auto& j : nlohmann::json::parse(text)) list.push_back(fromJson(j));
  } catch (const std::exception& e) {
    // Entries that cannot be read can never be shown: they go, with one error line.
    Log::error(std::string("Stored notifications unreadable, dropped: ") + e.what());
    store_->deleteKey(kPrefsKey);
    list.clear();
  }
  // The stable sort keeps notifications with equal fire times in their stored order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.fireAtUtcMillis < b.fireAtUtcMillis;
  });
  return list;
}

void StoredNotifications::save(const std::vector<LocalNotification>& list) {
  if (list.empty()) {
    store_->deleteKey(kPrefsKey);
  } else {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& n : list) j.push_back(toJson(n));
    store_->setString(kPrefsKey, j.dump());
  }
  nextDue_ = earliest(list);
}

std::vector<LocalNotification> StoredNotifications::pending() {
  return load();
}

void StoredNotifications::schedule(const LocalNotification& notification) {
  auto list = load();
  // The channel id is the identity of a notification: scheduling the same id again replaces the
  // waiting one, so at most one per id is stored.
  std::erase_if(list, [&](const auto& n) { return n.channelId == notification.channelId; });
  list.push_back(notification);
  save(list);
  Log::info("Notification \"" + notification.title + "\" scheduled");
}

void StoredNotifications::deliverDue() {
  const int64_t now = Clock::utcMillis();
  // A fire time equal to now counts as due, here and in the filter below. The two tests must
  // agree, or a due entry would make every frame read the store.
  if (now < nextDue_) return;
  auto list = load();
  std::vector<LocalNotification> due;
  std::erase_if(list, [&](const auto& n) {
    if (n.fireAtUtcMillis > now) return false;
    due.push_back(n);
    return true;
  });
  // Out of the store first: a notification shows once even if showing it goes wrong.
  save(list);
  // The toast is the fallback both when there is no presenter and when it returns false.
  for (const auto& n : due)
    if (!presenter_ || !presenter_->present(n)) toasts_.present(n);
}

}  // namespace pobo
