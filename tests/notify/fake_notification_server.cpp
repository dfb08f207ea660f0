/*
 * Plays the desktop's notification service on the session bus, so that client code can be tested
 * over real D-Bus. The constructor starts a thread in which run() connects, claims the service
 * name and serves a main loop; on_call answers each method there and records it. Tests read the
 * records from their own thread, so these are guarded by mutex_, and changed_ announces new ones.
 * The destructor quits the loop and joins, and run() cleans up on its own thread.
 */
#include "fake_notification_server.hpp"

namespace qov::test {

namespace {

// GDBus checks incoming arguments against this description before on_call runs, so the handlers
// unpack them without checks of their own. The Notify signature here and the format string in
// on_call have to be changed together.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

constexpr auto kWait = std::chrono::seconds(5);

}  // namespace

FakeNotificationServer::FakeNotificationServer(std::vector<std::string> capabilities) {
  thread_ = std::thread([this, caps = std::move(capabilities)]() mutable { run(std::move(caps)); });
  std::unique_lock lock(mutex_);
  // Waits until run() has finished its setup, whether or not it got the name. The predicate covers
  // a thread that signals before this wait begins.
  changed_.wait(lock, [&] { return ready_; });
}

FakeNotificationServer::~FakeNotificationServer() {
  if (loop_) {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  // run() gives the bus name back before it returns, so after the join another server can claim
  // it.
  thread_.join();
}

void FakeNotificationServer::run(std::vector<std::string> capabilities) {
  capabilities_ = std::move(capabilities);
  context_ = g_main_context_new();
  // GDBus delivers the calls for a registered object to the context that is the thread's default
  // at registration, so this has to come first.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    // Opens a connection of its own instead of the process-wide shared one, so closing it at the
    // end cannot cut off a client in the same process.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  guint registration = 0;
  if (connection_) {
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that sees the name appear
    // finds something to call.
    registration = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                     info->interfaces[0], &vtable, this, nullptr, &error);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      // A result of 1 means that this connection now owns the name. With DO_NOT_QUEUE a name
      // already taken gives another result at once instead of a place in the queue.
      ok_ = registration != 0 && result == 1;
    }
  }
  if (error) g_error_free(error);
  loop_ = g_main_loop_new(context_, FALSE);
  {
    // connection_, ok_ and loop_ are written before this lock is taken, so the constructor's
    // thread sees them once it sees ready_.
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  if (ok_) g_main_loop_run(loop_);
  if (connection_) {
    GVariant* released = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (released) g_variant_unref(released);
    if (registration) g_dbus_connection_unregister_object(connection_, registration);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_dbus_node_info_unref(info);
  g_main_loop_unref(loop_);
  // Dispatches without blocking whatever unregistering and closing have left queued, before the
  // context is released.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// Runs on the server thread. Each branch answers its invocation exactly once, and the answer
// consumes the invocation, so it must not be used afterwards.
void FakeNotificationServer::on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotificationServer*>(data);
  std::string_view name = method;
  if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    {
      std::lock_guard lock(self->mutex_);
      ++self->capability_calls_;
      for (const auto& c : self->capabilities_) g_variant_builder_add(&caps, "s", c.c_str());
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "Notify") {
    NotifyCall call;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The & strings point into parameters and are copied into call below, while the two iterators
    // are owned and freed after the loops.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replaces_id, &icon, &summary, &body,
                  &actions, &hints, &call.expire_timeout);
    call.app_name = app;
    call.app_icon = icon;
    call.summary = summary;
    call.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_loop(actions, "&s", &action)) call.actions.emplace_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The loop releases the previous value at each step. Leaving it early would leak the current
    // value, and an unref in the body would release it twice.
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
      if (std::string_view(key) == "image-data" &&
          g_variant_is_of_type(value, G_VARIANT_TYPE("(iiibiiay)"))) {
        gboolean alpha = FALSE;
        int bits = 0;
        GVariant* bytes = nullptr;
        g_variant_get(value, "(iiibii@ay)", &call.image_width, &call.image_height, &call.image_rowstride,
                      &alpha, &bits, &call.image_channels, &bytes);
        gsize size = 0;
        auto* data_bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
        // The array points into bytes, so the pixels are copied before the unref.
        call.image_bytes.assign(data_bytes, data_bytes + size);
        g_variant_unref(bytes);
        call.hints[key] = "image";
      } else {
        // Values are kept in GVariant text form, so a string hint x is recorded as 'x', with its
        // quotes.
        gchar* printed = g_variant_print(value, FALSE);
        call.hints[key] = printed;
        g_free(printed);
      }
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    std::unique_lock lock(self->mutex_);
    // The flag serves one call only. The refused call is still recorded and counts for
    // wait_for_notifies, but it uses up no id.
    if (self->fail_next_) {
      self->fail_next_ = false;
      self->notifies_.push_back(std::move(call));
      lock.unlock();
      self->changed_.notify_all();
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "отказ");
      return;
    }
    std::uint32_t id = self->next_id_++;
    // Recorded before the reply is sent, so a client that has its id can rely on notifies()
    // containing the call. The lock is dropped first, so a woken waiter need not block on it.
    self->notifies_.push_back(std::move(call));
    lock.unlock();
    self->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    {
      std::lock_guard lock(self->mutex_);
      self->closes_.push_back(id);
    }
    self->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Follows the reply as a broadcast. Reason 3 is the specification's code for a notification
    // closed by this very method.
    g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "qov", "1", "1.2"));
  }
}

// server_id is the id that Notify returned, not a number of the client's own. GDBus allows sending
// from the test's thread while the loop runs in the other.
void FakeNotificationServer::emit_action(std::uint32_t server_id, const std::string& action) {
  g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", server_id, action.c_str()), nullptr);
}

void FakeNotificationServer::emit_closed(std::uint32_t server_id, std::uint32_t reason) {
  g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "NotificationClosed",
                                g_variant_new("(uu)", server_id, reason), nullptr);
}

// n counts all calls since the server started, not new ones, so a test waiting for a second
// notification passes 2. Gives false after five seconds.
bool FakeNotificationServer::wait_for_notifies(std::size_t n) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWait, [&] { return notifies_.size() >= n; });
}

int FakeNotificationServer::capability_calls() {
  std::lock_guard lock(mutex_);
  return capability_calls_;
}

// Returns a copy, because the server thread may append to the list as soon as the lock is
// released.
std::vector<NotifyCall> FakeNotificationServer::notifies() {
  std::lock_guard lock(mutex_);
  return notifies_;
}

std::vector<std::uint32_t> FakeNotificationServer::closes() {
  std::lock_guard lock(mutex_);
  return closes_;
}

void FakeNotificationServer::fail_next_notify() {
  std::lock_guard lock(mutex_);
  // A flag, not a counter: setting it twice before a Notify arrives still refuses just one.
  fail_next_ = true;
}

}  // namespace qov::test
