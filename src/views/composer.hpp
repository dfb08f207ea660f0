#pragma once
// The input area under the message list: the panels above it, the editor with the send button, the attach
// and record buttons and the hint line.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/element.hpp"
#include "views/theme.hpp"

namespace qov::views {

inline constexpr const char* kComposerKey = "composer";

// What the composer's enable rules read; plain facts gathered from the application state.
struct ComposerFacts {
  bool chat_info_present = false;
  bool chat_can_post = true;
  std::optional<std::int64_t> own_user_id;
  bool dialog_open = false;
  std::string_view text;
  bool editing = false;
  bool recording_present = false;
  // The application's own attach and record rules (can_start_attachments, can_start_recording), decided
  // by the caller, so the buttons never offer what the update step would refuse.
  bool attach_allowed = false;
  bool recording_allowed = false;
};

struct ComposerRules {
  bool can_post = false;
  bool can_send_text = false;
  bool can_attach = false;
  bool can_record = false;
};

ComposerRules composer_rules(const ComposerFacts& f);

std::string_view composer_hint(const ComposerRules& rules, bool recording_present);

template <class M>
struct ComposerHandlers {
  std::function<M(ui::EditorAction)> on_action;
  std::function<ui::Binding<M>(const ui::KeyPress&)> key_binding;
  M send;
  M attach;
  M record;
};

template <class M>
struct ComposerPanels {
  std::optional<ui::Element<M>> attachment_queue;
  std::optional<ui::Element<M>> recorder;
  std::optional<ui::Element<M>> mention_popup;
};

template <class M>
ui::Element<M> composer(const ui::EditorContent& content, const ComposerFacts& facts, ComposerHandlers<M> h,
                        ComposerPanels<M> panels = {}) {
  using U = ui::Ui<M>;
  const ComposerRules rules = composer_rules(facts);
  auto editor = U::editor(kComposerKey, content)
                    .width(ui::Fill)
                    .height(64)
                    .padding(ui::Padding(9, 12))
                    .size(14)
                    .placeholder(facts.editing ? "Новый текст сообщения..." : "Сообщение...")
                    .editor_style(editor_style)
                    .on_action(std::move(h.on_action))
                    .key_binding(std::move(h.key_binding));
  auto send = U::button(U::text(facts.editing ? "Сохранить" : "Отправить").size(14))
                  .padding(ui::Padding(11, 16))
                  .button_style(primary_button_style)
                  .on_press_maybe(rules.can_send_text ? std::optional<M>(std::move(h.send)) : std::nullopt);
  auto small = [](const char* label, std::optional<M> m) {
    return U::button(U::text(label).size(12))
        .padding(ui::Padding(6, 10))
        .button_style(secondary_button_style)
        .on_press_maybe(std::move(m));
  };
  auto buttons =
      U::row(small("Прикрепить", rules.can_attach ? std::optional<M>(std::move(h.attach)) : std::nullopt),
             small("Записать WAV", rules.can_record ? std::optional<M>(std::move(h.record)) : std::nullopt),
             U::text(std::string(composer_hint(rules, facts.recording_present)))
                 .size(10)
                 .color(palette::muted_text))
          .spacing(8)
          .center_y();
  return U::column(
             std::move(panels.attachment_queue), std::move(panels.recorder), std::move(panels.mention_popup),
             U::row(std::move(editor), std::move(send)).spacing(8).align_y(ui::Align::End).width(ui::Fill),
             std::move(buttons))
      .spacing(4)
      .width(ui::Fill);
}

}  // namespace qov::views
