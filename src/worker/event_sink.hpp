#pragma once
// Where the worker's events go. The worker does not know the GUI's message type: the application
// hands in a sink that wraps each event into its own message and queues it without blocking.
// Implementations must accept posts from several threads (the voice, recording and notification
// callbacks post through the same sink).
#include <memory>

#include "worker/worker_event.hpp"

namespace qov {

class WorkerEventSink {
 public:
  virtual ~WorkerEventSink() = default;
  // Never blocks; an event that cannot be delivered is dropped.
  virtual void post(WorkerEvent event) = 0;
};

// Drops the event when there is no sink.
inline void post_worker_event(const std::shared_ptr<WorkerEventSink>& sink, WorkerEvent event) {
  if (sink) sink->post(std::move(event));
}

}  // namespace qov
