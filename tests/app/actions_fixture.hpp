#pragma once
// Where the tests of the message, attachment, forward, mention, folder and voice actions start:
// signed in as Анна (7) in session "s-1", the chat list loaded and the group "chat3" open with a
// message of Пётр (2) and one of Анна's own. The file dialog is a fake that returns what the test
// put into it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_picker.hpp"
#include "support/app_harness.hpp"

namespace qov::testing {

class FakeFilePicker final : public FilePicker {
 public:
  std::vector<std::filesystem::path> pick_files(const std::string& title) override {
    titles.push_back(title);
    return next;
  }
  std::vector<std::filesystem::path> next;
  std::vector<std::string> titles;
};

inline const User kAnna = make_user(7, "Анна");
inline const User kPetr = make_user(2, "Пётр");

struct ActionsHarness : AppHarness {
  ActionsHarness() {
    picker = std::make_shared<FakeFilePicker>();
    init.env.file_picker = picker;
    start();
    sign_in(kAnna, "s-1");
    Chat group = make_chat("chat3", 300);
    group.chat_id = 3;
    group.title = "Проект";
    event(ev::ChatsLoaded{{group, make_chat("2", 200), make_chat("chat9", 100)}});
    open_dialog("chat3");
    event(ev::MessagesMerged{
        "chat3", {make_message("chat3", 100, 2, "привет"), make_message("chat3", 101, 7, "моё")}, {kPetr}});
    commands->clear();
  }

  // Runs the background work of a task at once, as the toolkit's executor would, and feeds its
  // message back; returns false when the task had no background work.
  bool run_background(const AppTask& task) {
    for (const auto& e : task.effects) {
      if (const auto* b = std::get_if<AppTask::Background>(&e)) {
        std::optional<UiMessage> m = b->work();
        if (m) step(std::move(*m));
        return true;
      }
    }
    return false;
  }

  std::string error() const { return app->error_line.value_or(""); }
  std::string info() const { return app->info_line.value_or(""); }

  std::shared_ptr<FakeFilePicker> picker;
};

}  // namespace qov::testing
