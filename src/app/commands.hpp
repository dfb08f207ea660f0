#pragma once
// Handing commands to the worker. A command that cannot be handed over is dropped; the caller
// decides from the result whether to show a text.
#include "app/app.hpp"
#include "worker/worker_command.hpp"

namespace qov {

inline bool send_command(App& app, WorkerCommand command) {
  return app.commands != nullptr && app.commands->send(std::move(command));
}

}  // namespace qov
