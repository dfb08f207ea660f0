/*
 * Runs the tray on a thread of its own and turns each request into a command whose one-shot reply
 * is waited for with a bound. set_enabled keeps the sender only after the icon is registered, so a
 * held sender means that show may send. shutdown gives the sender up, asks for the clean-up and
 * then waits for the thread to end. The handle's own members have no lock, so calls on it must not
 * overlap.
 */
#include "notify/notifier.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "notify/click_router.hpp"
#include "notify/notify_command.hpp"
#include "notify/tray_host.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"

namespace qov {

using detail::NotifyCommand;
using detail::NotifyResult;

namespace {

// Also the longest an idle thread leaves a tray event waiting, since pump runs once per round.
constexpr auto kPumpInterval = std::chrono::milliseconds(50);

void answer(detail::NotifyReply& reply, NotifyResult result) {
  reply.send(std::move(result));  // a caller that stopped waiting gets nothing
}

// Thread qov-notify: pumps the tray's events and executes commands until Shutdown, a failed
// registration or the closed channel.
void run_notify_thread(Receiver<NotifyCommand> commands, std::uint64_t own_user_id, ClickSink on_click,
                       TrayHostFactory hosts, std::shared_ptr<detail::NotifyThreadDone> done) {
  set_current_thread_name("qov-notify");
  {
    // Declared before the host, which may hold a reference to it, so that the host is destroyed
    // first. The block ends both before done->mark() reports the end.
    ClickRouter router(own_user_id, std::move(on_click));
    std::unique_ptr<TrayHost> host = hosts ? hosts(router) : nullptr;
    bool registered = false;
    bool running = true;
    while (running) {
      if (host) host->pump();
      auto next = commands.recv_timeout(kPumpInterval);
      if (next.status == RecvStatus::Timeout) continue;
      if (next.status == RecvStatus::Closed) break;
      std::visit(
          [&](auto& command) {
            using T = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<T, detail::RegisterCommand>) {
              if (registered) return answer(command.reply, {});
              NotifyResult result =
                  host ? host->register_icon()
                       : NotifyResult(std::unexpected(std::string(kNotifyThreadUnavailable)));
              if (!result) {
                // Clean up what the attempt made before answering; the thread ends.
                if (host) host->tear_down();
                running = false;
              }
              registered = result.has_value();
              answer(command.reply, std::move(result));
            } else if constexpr (std::is_same_v<T, detail::ShowCommand>) {
              if (!registered) return answer(command.reply, std::unexpected(std::string(kIconNotRegistered)));
              // The host needs no null check here: `registered` becomes true only after a host has
              // registered its icon.
              answer(command.reply, host->show(BalloonRequest{.dialog_id = std::move(command.dialog_id),
                                                              .title = std::move(command.title),
                                                              .body = std::move(command.body),
                                                              .sound = command.sound}));
            } else {
              if (host) host->tear_down();
              registered = false;
              // Answered after the tear-down, so a caller that gets the reply knows the clean-up
              // has run.
              answer(command.reply, {});
              running = false;
            }
          },
          next.value->command);
    }
    // For a closed channel this is the first tear-down, after a Shutdown or a failed registration
    // the second, so tear_down has to bear repeated calls.
    if (host) host->tear_down();
  }
  done->mark();
}

}  // namespace

Notifier::Notifier(std::uint64_t own_user_id, ClickSink on_click)
    : Notifier(own_user_id, std::move(on_click), make_platform_tray_host) {}

Notifier::Notifier(std::uint64_t own_user_id, ClickSink on_click, TrayHostFactory hosts,
                   NotifierDeadlines deadlines)
    : own_user_id_(own_user_id),
      on_click_(std::move(on_click)),
      hosts_(std::move(hosts)),
      deadlines_(deadlines) {}

Notifier::~Notifier() {
  shutdown();
}

std::expected<void, std::string> Notifier::set_enabled(bool on) {
  if (!on) {
    shutdown();
    return {};
  }
  if (commands_) return {};
  finish_thread();  // a thread left from a failed start

  auto [tx, rx] = make_channel<NotifyCommand>();
  auto done = std::make_shared<detail::NotifyThreadDone>();
  try {
    // std::thread copies the callback, the factory and the `done` pointer, so the thread uses no
    // member of this object and can outlive it when detached. If the start throws, thread_ stays
    // empty and there is nothing to join.
    thread_.emplace(run_notify_thread, std::move(rx), own_user_id_, on_click_, hosts_, done);
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("поток уведомлений: {}", e.code().message()));
  }
  done_ = std::move(done);

  auto [reply_tx, reply_rx] = make_oneshot<NotifyResult>();
  if (!tx.send(NotifyCommand{detail::RegisterCommand{std::move(reply_tx)}})) {
    finish_thread();
    return std::unexpected(std::string(kNotifyThreadUnavailable));
  }
  std::optional<NotifyResult> reply =
      reply_rx.wait_until(std::chrono::steady_clock::now() + deadlines_.register_wait);
  if (!reply) {
    // Dropping the sender closes the channel: the thread sees it within one pump interval.
    { [[maybe_unused]] Sender<NotifyCommand> gone = std::move(tx); }
    finish_thread();
    return std::unexpected(std::string(kRegisterTimeout));
  }
  if (!*reply) {
    { [[maybe_unused]] Sender<NotifyCommand> gone = std::move(tx); }
    finish_thread();
    return std::unexpected(reply->error());
  }
  // Stored last, because running() and show() judge by commands_ alone.
  commands_.emplace(std::move(tx));
  return {};
}

std::expected<void, std::string> Notifier::show(const NotificationItem& item) {
  if (!commands_) return std::unexpected(std::string(kNotificationsOff));
  auto [reply_tx, reply_rx] = make_oneshot<NotifyResult>();
  if (!commands_->send(NotifyCommand{detail::ShowCommand{.reply = std::move(reply_tx),
                                                         .dialog_id = item.dialog_id,
                                                         .title = item.title,
                                                         .body = item.body,
                                                         .message_id = item.message_id,
                                                         .sound = item.sound}})) {
    return std::unexpected(std::string(kNotifyThreadUnavailable));
  }
  std::optional<NotifyResult> reply =
      reply_rx.wait_until(std::chrono::steady_clock::now() + deadlines_.show_wait);
  // Only the waiting ends here; the command is not withdrawn, so the balloon may still appear
  // later.
  if (!reply) return std::unexpected(std::string(kShowTimeout));
  return std::move(*reply);
}

void Notifier::shutdown() {
  if (commands_) {
    // A moved-from optional still holds a value, so the reset is what makes running() false. `tx`
    // dies at the end of the outer block, which closes the channel and ends the loop even when no
    // reply came in time.
    Sender<NotifyCommand> tx = std::move(*commands_);
    commands_.reset();
    auto [reply_tx, reply_rx] = make_oneshot<NotifyResult>();
    if (tx.send(NotifyCommand{detail::ShutdownCommand{std::move(reply_tx)}})) {
      reply_rx.wait_until(std::chrono::steady_clock::now() + deadlines_.shutdown_wait);
    }
  }
  finish_thread();
}

void Notifier::finish_thread() {
  if (!thread_) return;
  // std::thread has no timed join, so the flag is awaited first; once it is set, join() has next
  // to nothing left to wait for.
  if (done_ && done_->wait_for(deadlines_.join_wait)) {
    thread_->join();
  } else {
    // Stuck in a system call past every bound: leave it to end on its own rather than hang the worker.
    log::warn("notify", "notification thread did not end in time; detached");
    thread_->detach();
  }
  // Destroying a joinable std::thread terminates the process, so this may only follow the join or
  // the detach.
  thread_.reset();
  done_.reset();
}

}  // namespace qov
