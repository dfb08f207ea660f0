#pragma once
// The dialogs, panels and message parts that the chat pane, the sidebar, the message row and the
// composer place: pure functions of `App` whose controls emit UiMessage values. A function returning an
// optional view gives nothing when its piece is not shown.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/ui_message.hpp"
#include "views/app_views.hpp"

namespace qov::views {

// Chat pane overlays.
View new_chat_dialog_view(const App& app);
View forward_dialog_view(const App& app);
// Appends one row button per candidate, in order; the candidates are consumed.
View& build_list_rows(View& column, std::vector<ForwardCandidate> candidates);
View chat_info_panel_view(const App& app);

// The band between the header and the message list, and the two panels it places.
View chat_top_area_view(const App& app);
std::optional<View> pins_panel_view(const App& app);
std::optional<View> chat_search_panel_view(const App& app);

// Sidebar: the personal folders with their editor and chat picker.
std::optional<View> personal_folder_section_view(const App& app);

// Parts of a message bubble.
View attachment_block_view(const App& app, const FileInfo& file);
std::optional<View> reaction_chips_view(const ChatMessage& message);
std::optional<View> reaction_menu_view(const App& app, const ChatMessage& message);
View message_action_row_view(const App& app, const ChatMessage& message);
// "Повторить" under a pending record whose send failed.
View failed_send_row_view(const ChatMessage& message);

// Panels above the composer's editor.
std::optional<View> recorder_panel_view(const App& app);
std::optional<View> attachment_queue_view(const App& app);
std::optional<View> mention_popup_view(const App& app);

// Inside the chat information panel.
std::optional<View> members_view(const App& app);
std::optional<View> member_remove_button(const App& app, const ChatMember& member);
std::optional<View> description_editor_view(const App& app);
View rule_note(std::string text);
View alert_box(std::string text);
std::string role_label(std::string_view role);

}  // namespace qov::views
