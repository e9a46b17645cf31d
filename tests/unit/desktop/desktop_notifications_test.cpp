// Due reminders through the desktop's notification service: a private session bus with a
// stand-in for the freedesktop notification service that records what it is asked to show,
// and the same presenter finding no service at all.
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/Notification.h"
#include "app/DesktopRunner.h"
#include "desktop/DesktopNotificationPresenter.h"
#include "desktop/DesktopServices.h"
#include "platform/log/Log.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/time/Clock.h"
#include "window_support.h"

// Runs a private dbus-daemon as a child process and answers notification calls on it from a second
// thread, so the real presenter can be tested without a desktop. The daemon prints its address,
// the service thread claims the notification name there, and the test puts that address in the
// environment before the presenter connects. Each Notify call is unpacked into a record that the
// service thread appends and the test thread reads under one mutex. The bus must be started before
// it serves, and served before a presenter connects. The last test uses no bus: it swaps the
// process-wide reminder backend and looks for a toast in the window.
extern char** environ;

namespace pobo {
namespace {

// The argument types of Notify must stay in step with the format string that call() unpacks, and
// the out types with the replies it builds. serve() registers only the first interface in this
// text.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// One Notify call as received. The strings are copies, so they outlive the message; image stays
// empty and urgency stays 0 when the call carries no such hint.
struct Shown {
  std::string app, icon, summary, body, image;
  uint8_t urgency = 0;
};

// A session bus of our own (dbus-daemon, ended by its pid) and, on it, a notification service
// that answers on its own thread.
class PrivateBus {
 public:
  // Returns false when the pipe or the spawn fails, or when the daemon ends without printing
  // anything.
  bool start() {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // With --nofork the daemon stays the spawned process, so pid_ is the one the destructor ends.
    // The address goes to descriptor 1, which is the pipe's write end in the child.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    const int rc =
        posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      // Keeps the destructor from signalling a process that was never started.
      pid_ = -1;
      return false;
    }
    char buf[512];
    ssize_t n;
    // The address may arrive in pieces, so they are joined until a newline. Waiting for end of
    // file instead would hang, because the running daemon keeps its end open.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
      address_.append(buf, static_cast<size_t>(n));
      if (address_.find('\n') != std::string::npos) break;
    }
    ::close(out[0]);
    address_ = address_.substr(0, address_.find('\n'));
    return !address_.empty();
  }
  // Registers the stand-in service; false when the bus refused it.
  bool serve() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, false);
    std::mutex m;
    std::condition_variable cv;
    int state = 0;  // 1 owned, -1 failed
    thread_ = std::thread([&] {
      // Must come before the connection and the registration: GDBus delivers method calls to the
      // context that is the thread's default when the object is registered. Without it call()
      // would not run from loop_.
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      conn_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      GDBusNodeInfo* info = conn_ ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
      static const GDBusInterfaceVTable vtable = {&PrivateBus::call, nullptr, nullptr, {}};
      if (info) {
        // The object is registered before the name is requested, so a client that sees the name on
        // the bus already finds something to answer it.
        g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, &error);
        g_dbus_node_info_unref(info);
      }
      GVariant* reply = conn_ ? g_dbus_connection_call_sync(
                                    conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "RequestName",
                                    g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                              : nullptr;
      // serve()'s locals go once it has seen the state: only `owned` is read afterwards.
      const bool owned = reply != nullptr;
      if (reply) g_variant_unref(reply);
      if (error) g_error_free(error);
      {
        // Notifying while holding the lock matters: serve() cannot wake and destroy m and cv until
        // this block has let go of them.
        std::lock_guard lock(m);
        state = owned ? 1 : -1;
        cv.notify_all();
      }
      if (owned) g_main_loop_run(loop_);
      if (conn_) {
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
      }
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(m);
    // The predicate covers a thread that finished before the wait began, as well as spurious
    // wakeups.
    cv.wait(lock, [&] { return state != 0; });
    return state == 1;
  }
  ~PrivateBus() {
    if (loop_) {
      g_main_loop_quit(loop_);
      g_main_context_wakeup(context_);
    }
    // The thread uses the loop and the context and closes the connection itself, so it is joined
    // before they are released and before the daemon is ended.
    if (thread_.joinable()) thread_.join();
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }
  // Returns a copy, since the service thread may append while the caller is reading.
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  // Runs on the service thread, with self being the pointer given at registration. Every branch
  // answers the invocation; a caller left without a reply would wait until its timeout.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* bus = static_cast<PrivateBus*>(self);
    const std::string name = method;
    if (name == "GetServerInformation") {
      // The first string is the server name that the test later expects in the log.
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "stand-in", "pobo tests", "1", "1.2"));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(^as)", const_cast<gchar**>(caps)));
    } else if (name == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces;
      GVariantIter* actions;
      GVariant* hints;
      gint32 timeout;
      // The & strings are borrowed from params, while the actions iterator and the hints variant
      // are owned here and released below.
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &timeout);
      Shown s{app, icon, summary, body, "", 0};
      const gchar* image = nullptr;
      // The path is borrowed from hints, so it is copied before hints is released. A lookup that
      // finds nothing leaves its target as it was.
      if (g_variant_lookup(hints, "image-path", "&s", &image)) s.image = image;
      g_variant_lookup(hints, "urgency", "y", &s.urgency);
      g_variant_iter_free(actions);
      g_variant_unref(hints);
      {
        // Recorded before the reply is sent, so a caller that has its answer will find the entry
        // in shown().
        std::lock_guard lock(bus->mutex_);
        bus->shown_.push_back(s);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  pid_t pid_ = -1;
  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

// The session bus is found once per process: both cases run in one test, the service first.
TEST(DesktopNotifications, ADueReminderGoesToTheSessionsServiceAndWithoutOneThereIsNoPresenter) {
  // Held by pointer so that the bus can be ended halfway through the test.
  auto bus = std::make_unique<PrivateBus>();
  ASSERT_TRUE(bus->start()) << "dbus-daemon is needed (scripts/setup installs it)";
  ASSERT_TRUE(bus->serve());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  const std::string images = std::string(POBO_SOURCE_ASSETS) + "/images";
  LogCapture log;
  auto presenter = DesktopNotificationPresenter::connect(images);
  ASSERT_NE(presenter, nullptr);
  EXPECT_TRUE(log.contains("Desktop notifications through stand-in"));

  LocalNotification n;
  n.channelId = "chan10001";
  n.title = "Daily Reward Ready \U0001F381";
  n.text = " Your Daily Reward is Ready\U0001F929, Claim it Now!";
  n.smallIcon = "icon_small";
  n.largeIcon = "icon_big";
  n.importance = 4;
  ASSERT_TRUE(presenter->present(n));
  const auto shown = bus->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app, "Pobo");
  EXPECT_EQ(shown[0].summary, n.title);
  EXPECT_EQ(shown[0].body, n.text);
  EXPECT_TRUE(shown[0].icon.ends_with("/assets/images/icon_small.svg")) << shown[0].icon;
  EXPECT_TRUE(shown[0].image.ends_with("/assets/images/icon_big.svg")) << shown[0].image;
  // Importance 4 arrives as urgency 1, which differs from the 0 a missing hint would leave.
  EXPECT_EQ(shown[0].urgency, 1) << "normal";
  // Released while its bus is still running.
  presenter.reset();

  bus.reset();  // the session's service and bus are gone: reminders go back to toasts
  log.clear();
  // The environment still holds the ended bus's address, so connecting must give null rather than
  // a presenter.
  EXPECT_EQ(DesktopNotificationPresenter::connect(images), nullptr);
  EXPECT_TRUE(log.contains("No desktop notification service: notifications show as toasts"));
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Without a notification service a reminder that came due while the game was closed is a toast
// over the first screen of the next start.
class ReminderWindow : public test::WindowTest {
 protected:
  // The backend is shared by the whole process, so it is cleared once the window is down, or later
  // tests would inherit these reminders.
  void TearDown() override {
    test::WindowTest::TearDown();
    LocalNotifications::setBackend(nullptr);
  }
};

TEST_F(ReminderWindow, ADueReminderIsAToastOverTheFirstScreen) {
  useMemoryPrefs();
  auto reminders = std::make_shared<StoredNotifications>(std::make_shared<MemoryPrefsStore>());
  LocalNotification n;
  n.channelId = "chan12345";
  n.title = Notification::daily_titles[1];
  n.text = " Your Daily Reward is Ready\U0001F929, Claim it Now!";
  // 3,600,000 milliseconds is one hour, so the reminder is already due when the window starts. It
  // is scheduled and the backend set before startWindow() for the same reason.
  n.fireAtUtcMillis = Clock::utcMillis() - 3600000;
  reminders->schedule(n);
  LocalNotifications::setBackend(reminders);
  startWindow();
  const std::string toast = ToastNotificationPresenter::toastText(n);
  ASSERT_TRUE(frameUntil([&] { return toasted(toast); }, 5));
  // A reminder that was shown must leave the store, or it would come up again.
  EXPECT_TRUE(reminders->pending().empty());
  frames(2);
  const auto onScreen = runner_->toasts().shown();
  EXPECT_NE(std::find(onScreen.begin(), onScreen.end(), toast), onScreen.end());
  EXPECT_FALSE(shoot("reminder_toast_540x960").empty());
}

}  // namespace
}  // namespace pobo
