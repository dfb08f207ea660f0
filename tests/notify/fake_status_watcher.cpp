/*
 * Plays the status-notifier watcher on a private thread, so a test can check that an item
 * registers and then read its properties. The constructor starts run() and blocks until the name
 * is claimed or the attempt has failed; ok() tells which. Registrations are appended to items_ on
 * that thread under mutex_, and items() hands the test a copy. When the main loop quits, run()
 * releases the name and frees what it created.
 */
#include "fake_status_watcher.hpp"

namespace qov::test {

namespace {

// GDBus checks each call against this description before the handler runs, so the handler can
// unpack one string without testing the type.
constexpr const char* kXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "</interface></node>";

}  // namespace

FakeStatusWatcher::FakeStatusWatcher() {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  // run() sets connection_ and ok_ before it raises ready_ under the mutex, so both can be read
  // without a lock after this wait.
  changed_.wait(lock, [&] { return ready_; });
}

FakeStatusWatcher::~FakeStatusWatcher() {
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // Returns after run() has given the name back, so the next watcher on the same bus can claim it.
  thread_.join();
}

void FakeStatusWatcher::run() {
  context_ = g_main_context_new();
  // Object callbacks are dispatched on the context that is thread-default at registration, so this
  // must come before the object is registered.
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  guint registration = 0;
  if (connection_) {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeStatusWatcher*>(data);
          const gchar* service = nullptr;
          // &s borrows the text from parameters; storing it in items_ makes the copy that outlives
          // the call.
          g_variant_get(parameters, "(&s)", &service);
          {
            std::lock_guard lock(self->mutex_);
            self->items_.push_back({sender ? sender : "", service});
          }
          self->changed_.notify_all();
          // Replying last means that a caller which has its answer is already in items().
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is exported before the name is requested, so a client that sees the name also
    // finds the object.
    registration = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                                     info->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      ok_ = registration != 0 && result == 1;
    }
  }
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  if (ok_) g_main_loop_run(loop_);
  if (connection_) {
    GVariant* released = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (released) g_variant_unref(released);
    if (registration) g_dbus_connection_unregister_object(connection_, registration);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_dbus_node_info_unref(info);
  g_main_loop_unref(loop_);
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

std::vector<RegisteredItem> FakeStatusWatcher::items() {
  std::lock_guard lock(mutex_);
  return items_;
}

// The caller owns the returned value and must unref it. The outer variant is already unwrapped,
// and the call gives up after 5000 ms.
GVariant* FakeStatusWatcher::item_property(const std::string& bus_name, const std::string& property) {
  // GDBus connections are thread-safe; the call blocks this test thread only.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, bus_name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", property.c_str()), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace qov::test
