#pragma once
// The update step: the one place where `App` changes. It returns the GUI tasks as data and never
// touches the network, the disk or SDL itself.
#include <optional>

#include "app/app.hpp"
#include "app/ui_message.hpp"

namespace qov {

AppTask app_update(App& app, UiMessage message);

// Stamps the time, then hands the event to its variant's handler, which drops it when stale.
AppTask apply_worker_event(App& app, WorkerEvent event);

// The message Escape stands for in the current state, if any.
std::optional<UiMessage> escape_message(const App& app);

}  // namespace qov
