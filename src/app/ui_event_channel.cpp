/*
 * Carries results from background threads to the GUI loop. A posted event is wrapped, sent and
 * followed by a wake-up, while the receiving end waits in a mutex-guarded slot until the
 * subscription takes it and drains it without blocking.
 */
#include "app/ui_event_channel.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace qov {

namespace {

struct UiEventSlot {
  std::mutex mutex;
  std::optional<UiEventReceiver> receiver;
};

UiEventSlot& slot() {
  static UiEventSlot s;
  return s;
}

UiEventStream never_yielding() {
  return [](std::vector<UiMessage>&) { return ui::StreamStatus::Open; };
}

}  // namespace

bool post_worker_event(const UiEventSender& sender, WorkerEvent event) {
  const bool sent = sender.send(msg::WorkerEvent{std::move(event)}).has_value();
  if (sent) ui::wake_ui();
  return sent;
}

std::function<void(WorkerEvent)> worker_event_poster(UiEventSender sender) {
  return [sender = std::move(sender)](WorkerEvent event) { post_worker_event(sender, std::move(event)); };
}

void put_ui_event_receiver(UiEventReceiver receiver) {
  // Declared outside the locked block, so a replaced receiver is destroyed only after the mutex is
  // released.
  std::optional<UiEventReceiver> old;
  {
    std::lock_guard lock(slot().mutex);
    old.swap(slot().receiver);
    slot().receiver = std::move(receiver);
  }
}

UiEventStream take_ui_event_receiver() {
  std::optional<UiEventReceiver> taken;
  {
    std::lock_guard lock(slot().mutex);
    taken.swap(slot().receiver);
  }
  if (!taken) return never_yielding();
  return ui_event_stream(std::move(*taken));
}

UiEventStream ui_event_stream(UiEventReceiver receiver) {
  // `std::function` needs a copyable callable, so the receiver sits behind a shared pointer and
  // copies of the stream drain the same channel.
  auto rx = std::make_shared<UiEventReceiver>(std::move(receiver));
  return [rx](std::vector<UiMessage>& out) {
    for (;;) {
      RecvResult<UiMessage> r = rx->try_recv();
      if (r.status == RecvStatus::Value) {
        out.push_back(std::move(*r.value));
        continue;
      }
      if (r.status == RecvStatus::Closed) {
        *rx = UiEventReceiver();
        return ui::StreamStatus::Ended;
      }
      return ui::StreamStatus::Open;
    }
  };
}

}  // namespace qov
