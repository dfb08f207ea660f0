#pragma once
// The channel on which the background threads hand their results to the GUI, and the process-wide
// slot through which main passes its receiver to the GUI's subscription (which takes no arguments).
#include <functional>
#include <vector>

#include "app/ui_message.hpp"
#include "ui/events.hpp"
#include "util/channel.hpp"

namespace qov {

using UiEventSender = Sender<UiMessage>;
using UiEventReceiver = Receiver<UiMessage>;

// Unbounded, many senders, one receiver; sending never blocks.
inline std::pair<UiEventSender, UiEventReceiver> make_ui_event_channel() {
  return make_channel<UiMessage>();
}

// Wraps a worker event and sends it, then wakes the GUI loop; a failed send drops the event.
bool post_worker_event(const UiEventSender& sender, WorkerEvent event);
// A callback for the threads below the application, which know only `WorkerEvent`.
std::function<void(WorkerEvent)> worker_event_poster(UiEventSender sender);

// Parks the receiver, dropping one parked earlier.
void put_ui_event_receiver(UiEventReceiver receiver);

// A stream of UiMessage values for the toolkit's subscription: it drains what has arrived and
// reports Ended once every sender is gone.
using UiEventStream = std::function<ui::StreamStatus(std::vector<UiMessage>&)>;
// The first call takes the parked receiver; later calls, or no receiver, give a stream that never
// yields (and never ends, so the GUI runs on without worker results).
UiEventStream take_ui_event_receiver();
UiEventStream ui_event_stream(UiEventReceiver receiver);

}  // namespace qov
