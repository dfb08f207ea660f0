#pragma once
// The real voice player, recorder and notifier behind the worker's ports, for the client's start-up.
#include <memory>

#include "media/media_controls.hpp"
#include "worker/media_ports.hpp"

namespace qov {

// Starts the platform's player and recorder and puts their senders into `controls` (the GUI's direct
// line to them); the notification states use the platform's notifier.
WorkerThreads system_worker_threads(std::shared_ptr<MediaControls> controls);

}  // namespace qov
