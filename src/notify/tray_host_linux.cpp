// Linux tray: balloons through the freedesktop Notifications service on the session bus, and a
// StatusNotifierItem icon when a StatusNotifierWatcher is on the bus.
// Implements: registration (GetCapabilities), Notify with the drawn image, sound hints and a default
// action, CloseNotification of the previous balloon once the new one is shown, ActionInvoked /
// NotificationClosed routing.
// Not implemented: a menu, tool tips or any reaction to the tray icon itself (as on Windows, the icon
// only shows that the client runs).
#ifndef _WIN32

#include <fmt/format.h>
#include <gio/gio.h>

#include <chrono>
#include <set>
#include <unordered_map>

#include "notify/balloon_text.hpp"
#include "notify/notification_ids.hpp"
#include "notify/tray_host.hpp"
#include "notify/tray_image.hpp"
#include "util/log.hpp"

namespace qov {

namespace {

constexpr const char* kNotifyName = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kNotifyInterface = "org.freedesktop.Notifications";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Bounds each synchronous call, so a service that does not answer cannot hold the thread for good.
constexpr int kCallTimeoutMs = 2000;
constexpr auto kConnectTimeout = std::chrono::milliseconds(2000);
constexpr std::size_t kIdMapLimit = 32;

// GDBus serves this interface at kItemPath. The types must agree with what on_item_property
// returns, such as a(iiay) for IconPixmap and b for ItemIsMenu.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' "
    "direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "</interface></node>";

// The error's message without the remote error name GDBus puts in front; frees the error.
std::string error_text(GError* error) {
  if (!error) return "неизвестная ошибка";
  g_dbus_error_strip_remote_error(error);
  // Copied before g_error_free releases the message; the caller must not touch the error
  // afterwards.
  std::string text = error->message ? error->message : "неизвестная ошибка";
  g_error_free(error);
  return text;
}

// GLib copies the bytes, so a local array may be passed. The result is a floating reference that
// the enclosing variant takes over.
GVariant* bytes_variant(const std::uint8_t* data, std::size_t size) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
}

class LinuxTray final : public TrayHost {
 public:
  // As the thread's default context, it receives the signals subscribed and the asynchronous calls
  // started here, so their callbacks run only while this class iterates it. The push and the pop
  // have to happen on the same thread, which is why the host is built and destroyed inside
  // run_notify_thread.
  explicit LinuxTray(ClickRouter& router) : router_(router), rgba_(tray_icon_rgba()) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }

  ~LinuxTray() override {
    // Comes first because it still iterates the context and uses the connection.
    tear_down();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // GetCapabilities serves two ends: it proves that a notification service answers, and it tells
  // show() whether the body is read as markup. On an early return the connection stays open and
  // registered_ false; the caller's tear_down then releases what was made.
  std::expected<void, std::string> register_icon() override {
    if (auto connected = connect(); !connected) return connected;

    GError* error = nullptr;
    GVariant* caps = g_dbus_connection_call_sync(connection_, kNotifyName, kNotifyPath, kNotifyInterface,
                                                 "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!caps) return std::unexpected(fmt::format("сервер уведомлений недоступен: {}", error_text(error)));
    GVariantIter* iter = nullptr;
    const gchar* cap = nullptr;
    // The strings read from the iterator point into `caps`, so the set takes copies of them before
    // the unref.
    g_variant_get(caps, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap)) capabilities_.insert(cap);
    g_variant_iter_free(iter);
    g_variant_unref(caps);

    // `this` is handed over without ownership, so tear_down has to unsubscribe before the object
    // goes. Subscribing before the first balloon means that no click on one can be missed.
    action_subscription_ = g_dbus_connection_signal_subscribe(
        connection_, kNotifyName, kNotifyInterface, "ActionInvoked", kNotifyPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    closed_subscription_ = g_dbus_connection_signal_subscribe(
        connection_, kNotifyName, kNotifyInterface, "NotificationClosed", kNotifyPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    register_status_item();
    registered_ = true;
    return {};
  }

  std::expected<void, std::string> show(const BalloonRequest& balloon) override {
    if (!registered_) return std::unexpected(std::string(kIconNotRegistered));
    // Taken before anything is sent, so running out of ids leaves the balloon on screen untouched.
    // A refused Notify still uses up its id.
    std::optional<std::uint32_t> id = notification_ids().take();
    if (!id) return std::unexpected(std::string(kIdsExhausted));

    // Cut first, escape second: the other way round the cut could fall inside an entity and leave
    // broken markup. The title is not escaped, since the capability concerns the body alone.
    std::string body = cut_utf16_units(balloon.body, kBalloonBodyUnits);
    if (capabilities_.contains("body-markup")) body = escape_body_markup(body);
    const std::string title = cut_utf16_units(balloon.title, kBalloonTitleUnits);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go out as pairs of key and label. "default" is the key for a click on the balloon
    // itself, and on_signal compares with the same word.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Открыть");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The rows have no padding, so the stride is the width times 4 bytes. Then come the alpha
    // flag, 8 bits per sample and 4 channels, which lets the RGBA bytes go out unchanged.
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", kTrayIconSize, kTrayIconSize, kTrayIconSize * 4, TRUE,
                                        8, 4, bytes_variant(rgba_.data(), rgba_.size())));
    if (balloon.sound) {
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
    } else {
      // Silence has to be asked for; without the hint the server may play a sound of its own.
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    // The 0 asks for a new balloon instead of replacing one, so the previous balloon stays until
    // it is closed below; -1 leaves the expiry to the server. g_variant_new consumes both builders
    // and the call takes over `args`, so none of them is freed here, not even on failure.
    GVariant* args = g_variant_new("(susssasa{sv}i)", "Qov Zura", 0u, "", title.c_str(), body.c_str(),
                                   &actions, &hints, -1);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, kNotifyName, kNotifyPath, kNotifyInterface,
                                                  "Notify", args, G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) return std::unexpected(fmt::format("Notify: уведомление не показано: {}", error_text(error)));
    guint32 server_id = 0;
    g_variant_get(reply, "(u)", &server_id);
    g_variant_unref(reply);

    // When 32 entries have piled up all are dropped, and the new balloon becomes the only one
    // known. Later signals for the forgotten ones find no entry in on_signal and are ignored.
    if (ids_.size() >= kIdMapLimit) ids_.clear();  // closings the server never reported
    ids_[server_id] = *id;
    // Closed only now: a refused balloon leaves the previous one and its click in place.
    const guint32 previous = current_server_id_;
    current_server_id_ = server_id;
    // A very early click cannot get ahead of this: signals wait in the context until pump() runs,
    // and by then the id is mapped and the click armed.
    router_.arm_click(balloon.dialog_id, *id);
    // Should the server give the new balloon the old number, closing `previous` would remove the
    // balloon just shown.
    if (previous != 0 && previous != server_id) close_balloon(previous);
    return {};
  }

  void pump() override {
    // FALSE keeps an iteration from waiting for events; the loop ends when nothing is ready.
    // on_signal and the item callbacks run inside this call, and so does whatever the router does
    // with a click.
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // Each part is tested and then cleared, so the repeated calls from run_notify_thread and the
  // destructor find nothing left to do. The parts do not depend on registered_ alone, because a
  // failed registration can leave an open connection.
  void tear_down() override {
    if (registered_) {
      // Discarded before the balloon is closed, and the closing in turn needs the connection that
      // is released further down.
      router_.discard_click();
      if (current_server_id_ != 0) close_balloon(current_server_id_);
      current_server_id_ = 0;
      registered_ = false;
    }
    if (connection_) {
      // Both signal handlers and the exported item hold a plain pointer to this object, so they
      // are removed before the connection is given up.
      if (action_subscription_) g_dbus_connection_signal_unsubscribe(connection_, action_subscription_);
      if (closed_subscription_) g_dbus_connection_signal_unsubscribe(connection_, closed_subscription_);
      action_subscription_ = closed_subscription_ = 0;
      if (item_registration_) g_dbus_connection_unregister_object(connection_, item_registration_);
      item_registration_ = 0;
      // Starts an asynchronous close and asks for no result, so a bus that does not answer cannot
      // delay the tear-down.
      g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
      g_object_unref(connection_);
      connection_ = nullptr;
    }
    if (item_info_) {
      g_dbus_node_info_unref(item_info_);
      item_info_ = nullptr;
    }
    ids_.clear();
    // Gives whatever the steps above left ready in the context a last chance to run before the
    // destructor drops it.
    pump();
  }

 private:
  // The private connection keeps the signals on this thread and never ends the process when the bus
  // goes away. Connecting runs asynchronously so that it, too, has a bound.
  std::expected<void, std::string> connect() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return std::unexpected(fmt::format("сеанс D-Bus недоступен: {}", error_text(error)));
    // Sits in this stack frame while the callback writes to it, so connect() must not return
    // before `done` is set, not even after a time-out.
    struct Pending {
      bool done = false;
      GDBusConnection* connection = nullptr;
      GError* error = nullptr;
    } pending;
    GCancellable* cancel = g_cancellable_new();
    // Makes a connection of its own instead of the process-wide shared one. Both flags are needed:
    // the client has to authenticate and then join the message bus, which gives it the unique name
    // that register_status_item sends.
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
          p->done = true;
        },
        &pending);
    g_free(address);
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    while (!pending.done && std::chrono::steady_clock::now() < deadline) {
      // Polls and sleeps 5 ms when nothing was ready; a blocking iteration could sleep past the
      // deadline if no event came.
      if (!g_main_context_iteration(context_, FALSE)) g_usleep(5000);
    }
    if (!pending.done) {
      g_cancellable_cancel(cancel);
      while (!pending.done) g_main_context_iteration(context_, TRUE);  // the cancelled task ends at once
      // The connection may have been completed just before the cancel took hold, so either result
      // can be present and has to be released.
      if (pending.connection) g_object_unref(pending.connection);
      if (pending.error) g_error_free(pending.error);
      g_object_unref(cancel);
      return std::unexpected(std::string("сеанс D-Bus недоступен: таймаут подключения"));
    }
    g_object_unref(cancel);
    if (!pending.connection) {
      return std::unexpected(fmt::format("сеанс D-Bus недоступен: {}", error_text(pending.error)));
    }
    // Takes over the reference from the finish call; tear_down releases it.
    connection_ = pending.connection;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    return {};
  }

  void close_balloon(guint32 server_id) {
    // A failure is only logged, as the new balloon or the tear-down does not depend on it.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kNotifyName, kNotifyPath, kNotifyInterface, "CloseNotification",
        g_variant_new("(u)", server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
    } else {
      log::debug("notify", "CloseNotification failed: {}", error_text(error));
    }
  }

  // The tray icon is optional: without a watcher, or when it refuses, the balloons still work.
  void register_status_item() {
    // GLib wants a null error going into each call. Every failing step below returns, so one
    // variable can serve them all.
    GError* error = nullptr;
    GVariant* owner = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &error);
    if (!owner) {
      log::debug("notify", "NameHasOwner failed: {}", error_text(error));
      return;
    }
    gboolean has_owner = FALSE;
    g_variant_get(owner, "(b)", &has_owner);
    g_variant_unref(owner);
    if (!has_owner) return;

    item_info_ = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_item_call, on_item_property, nullptr, {}};
    // Exported before the watcher hears of it, so the item already exists when someone asks for
    // its properties.
    item_registration_ = g_dbus_connection_register_object(connection_, kItemPath, item_info_->interfaces[0],
                                                           &vtable, this, nullptr, &error);
    if (!item_registration_) {
      log::warn("notify", "значок в трее не зарегистрирован: {}", error_text(error));
      return;
    }
    // Sending the unique name saves owning a well-known one; the item is then looked for at the
    // standard path, which kItemPath has to match.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(connection_)), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      log::warn("notify", "значок в трее не зарегистрирован: {}", error_text(error));
      // Withdrawn because nobody will show it; the zero keeps tear_down from unregistering it a
      // second time.
      g_dbus_connection_unregister_object(connection_, item_registration_);
      item_registration_ = 0;
      return;
    }
    g_variant_unref(reply);
  }

  // None of the four methods in kItemXml returns a value, so one empty reply fits them all.
  // Without a reply the caller would wait until its own time-out.
  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    // The icon does not react to the mouse, as on Windows before the first balloon.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Runs inside pump(), on the same thread as everything else here. GDBus takes over the returned
  // variant; a null result has to come with the error set.
  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer data) {
    auto* self = static_cast<LinuxTray*>(data);
    std::string_view property = name;
    if (property == "Category") return g_variant_new_string("Communications");
    if (property == "Id") return g_variant_new_string("qov-zura");
    if (property == "Title") return g_variant_new_string("Qov Zura");
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "IconName") return g_variant_new_string("");
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "IconPixmap") {
      // ARGB32 in network byte order.
      std::array<std::uint8_t, kTrayIconBytes> argb{};
      for (std::size_t i = 0; i < argb.size(); i += 4) {
        // Moves alpha from the last byte of a pixel to the first: R 10, G 20, B 30, A 255 becomes
        // 255, 10, 20, 30.
        argb[i] = self->rgba_[i + 3];
        argb[i + 1] = self->rgba_[i];
        argb[i + 2] = self->rgba_[i + 1];
        argb[i + 3] = self->rgba_[i + 2];
      }
      GVariantBuilder pixmaps;
      g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
      g_variant_builder_add(&pixmaps, "(ii@ay)", kTrayIconSize, kTrayIconSize,
                            bytes_variant(argb.data(), argb.size()));
      return g_variant_builder_end(&pixmaps);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property");
    return nullptr;
  }

  // Translates the server's balloon id into ours and reports to the router. The payload type is
  // checked first, because g_variant_get requires a matching format. Signals may also concern
  // balloons of other programs; their ids have no entry and are dropped.
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<LinuxTray*>(data);
    std::string_view name = signal;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 server_id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &server_id, &action);
      auto it = self->ids_.find(server_id);
      if (it == self->ids_.end()) return;
      // The entry stays in the map after a click, since the closing signal that may follow still
      // needs it.
      self->router_.on_balloon_event(
          it->second, std::string_view(action) == "default" ? BalloonEvent::Clicked : BalloonEvent::Other);
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 server_id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &server_id, &reason);
      auto it = self->ids_.find(server_id);
      if (it == self->ids_.end()) return;
      // Copied out first, because the erase invalidates the iterator.
      const std::uint32_t id = it->second;
      self->ids_.erase(it);
      // Keeps show() and tear_down from closing a balloon that is already gone.
      if (server_id == self->current_server_id_) self->current_server_id_ = 0;
      // Our own CloseNotification comes back as reason 3 and so as Hidden, but under the older
      // balloon's id, which lets the router tell it from the balloon armed since.
      BalloonEvent event = reason == 1                  ? BalloonEvent::TimedOut
                           : reason >= 2 && reason <= 4 ? BalloonEvent::Hidden
                                                        : BalloonEvent::Other;
      self->router_.on_balloon_event(id, event);
    }
  }

  ClickRouter& router_;
  // Kept for the object's lifetime, as both the balloon image and the IconPixmap property are made
  // from it.
  std::array<std::uint8_t, kTrayIconBytes> rgba_;
  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::set<std::string> capabilities_;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint item_registration_ = 0;
  GDBusNodeInfo* item_info_ = nullptr;
  std::unordered_map<guint32, std::uint32_t> ids_;  // server's id -> ours
  // 0 means that no balloon of ours is known to be on screen.
  guint32 current_server_id_ = 0;
  bool registered_ = false;
};

}  // namespace

// Has to be called on the thread that will pump and destroy the tray, because the constructor
// changes that thread's default context.
std::unique_ptr<TrayHost> make_platform_tray_host(ClickRouter& router) {
  return std::make_unique<LinuxTray>(router);
}

}  // namespace qov

#endif  // _WIN32
