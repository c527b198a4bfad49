/*
 * Checks assistive_technology_active against a message bus of the test's own, so the result does
 * not depend on the desktop it runs on. The fake serves the status object over a second connection
 * to that bus, from its own main context and thread, while the test thread asks through the bus's
 * client connection. The bus must outlive the fake, which is why it is declared first.
 */
#include "shell/gtk/assistive_technology.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

// A private session bus (the system's own configuration, so the real
// accessibility bus launcher is activatable on it) and a connection to it.
class PrivateBus {
 public:
  PrivateBus() : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    // The daemon writes its address to descriptor 1, as the option asks; connections are made from
    // that line.
    address_ = daemon_.read_line();
  }
  ~PrivateBus() {
    if (client_) g_object_unref(client_);
  }
  // Opens a new connection on each call, and the caller owns it. The message bus flag makes it
  // register with the daemon, which it needs before it can call or own names.
  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  GDBusConnection* client() {
    if (!client_) client_ = connect();
    return client_;
  }
  // The daemon answers NameHasOwner itself, so asking does not start the service behind the name.
  bool name_has_owner(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        client(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

 private:
  test::SpawnedProcess daemon_;
  std::string address_;
  GDBusConnection* client_ = nullptr;
};

constexpr const char* kStatusInterface = R"(<node><interface name="org.a11y.Status">
  <property name="IsEnabled" type="b" access="read"/>
  <property name="ScreenReaderEnabled" type="b" access="read"/>
</interface></node>)";

// The accessibility bus's status object as a running desktop serves it, on a
// thread of its own so that it answers while the test waits for the reply.
class FakeAccessibilityBus {
 public:
  // The object is registered before the name is requested, so whoever finds the name also finds
  // the object. Calls that arrive before the thread starts wait in the context.
  FakeAccessibilityBus(PrivateBus& bus, bool enabled, bool screen_reader)
      : enabled_(enabled), screen_reader_(screen_reader) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers an object's calls to the context that was the thread default at registration,
    // so this must come before the object is registered.
    g_main_context_push_thread_default(context_);
    connection_ = bus.connect();
    node_ = g_dbus_node_info_new_for_xml(kStatusInterface, nullptr);
    static const GDBusInterfaceVTable vtable{nullptr,
                                             [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar* name, GError**, gpointer self) -> GVariant* {
                                               auto* fake = static_cast<FakeAccessibilityBus*>(self);
                                               // The interface declares just two properties, so a
                                               // name other than IsEnabled means
                                               // ScreenReaderEnabled.
                                               return g_variant_new_boolean(std::string(name) == "IsEnabled"
                                                                                ? fake->enabled_
                                                                                : fake->screen_reader_);
                                             },
                                             nullptr,
                                             {}};
    g_dbus_connection_register_object(connection_, "/org/a11y/bus", node_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.a11y.Bus", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeAccessibilityBus() {
    // The quit is queued as a source in the loop's context, so it takes effect even if the thread
    // has not entered g_main_loop_run yet; a direct quit before that point would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop, the context and this object's flags, so it has to end before any
    // of them is released.
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(node_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  bool enabled_, screen_reader_;
  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* connection_;
  GDBusNodeInfo* node_;
  std::thread thread_;
};

TEST(AssistiveTechnology, ActiveOnlyWhenTheAccessibilityBusSaysSo) {
  struct Case {
    const char* name;
    bool enabled, screen_reader, active;
  };
  // Either property alone is enough: with false and true the getter denies IsEnabled, confirms
  // ScreenReaderEnabled, and the expected answer is true.
  const Case cases[] = {
      {"bus running, nothing enabled", false, false, false},
      {"desktop accessibility switch on", true, false, true},
      {"a screen reader", false, true, true},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh bus, so no name or status carries over from the one before.
    PrivateBus bus;
    FakeAccessibilityBus status(bus, c.enabled, c.screen_reader);
    EXPECT_EQ(assistive_technology_active(bus.client()), c.active) << c.name;
  }
}

TEST(AssistiveTechnology, NoAccessibilityBusIsNoneAndAskingDoesNotStartOne) {
  PrivateBus bus;
  EXPECT_FALSE(assistive_technology_active(bus.client()));
  // Asked after the query on purpose: had the query activated the accessibility bus, the name
  // would have an owner by now.
  EXPECT_FALSE(bus.name_has_owner("org.a11y.Bus"));
}

}  // namespace
}  // namespace zelvik
