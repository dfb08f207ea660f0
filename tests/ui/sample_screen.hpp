#pragma once
// A sample screen in the look of the client, for screenshots, input tests and benchmarks.

#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/task.hpp"

namespace qov::test {

struct SampleMsg {
  enum class Kind { Send, OpenChat, Filter, Compose, Enter, MentionNext, Escape, EnterReleased };
  Kind kind = Kind::Send;
  std::string text;
  ui::EditorAction action;
  int index = 0;
};

struct SampleState {
  std::string filter;
  ui::EditorContent composer;
  int selected_chat = 0;
  std::vector<SampleMsg::Kind> log;
  int sends = 0;
};

ui::Element<SampleMsg> sample_view(const SampleState& state);
ui::Task<SampleMsg> sample_update(SampleState& state, SampleMsg msg);

// `rows` message bubbles with wrapped text in the "message-scroll" list.
ui::Element<SampleMsg> wrapped_rows_view(int rows);

// The symbols the client's texts use, in one line.
inline constexpr const char* kSymbolLine = "… • · «» × ↑↓ ↪ ● ✓ — ›";

}  // namespace qov::test
