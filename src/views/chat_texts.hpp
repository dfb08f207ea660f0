#pragma once
// The short texts of the chat rows, the folder tabs and the chat pane header.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/records.hpp"

namespace qov::views {

// The last message's markup on one line (each control character a space), with the file mark.
std::string chat_preview_line(const Chat& chat);
// A dialog's unsent text on one line after "Черновик: ".
std::string chat_draft_line(std::string_view draft);
// The row's title: "• " before a pinned chat's title, which alone is cut to 32 characters.
std::string chat_row_title(const Chat& chat);
// Below 100 the count, else "99+".
std::string unread_badge_text(std::uint32_t unread);
// Titles of 15 characters or more keep 13 and "…"; a counter above 0 follows ("999+" from 1000).
std::string folder_tab_label(std::string_view title, std::optional<std::uint32_t> unread);

// The first chat with this dialog id, in `chats`, then in `folder_chats`; null when neither has it.
const Chat* find_open_chat(std::span<const Chat> chats, std::span<const Chat> folder_chats,
                           std::string_view dialog_id);

// The header's title, "Диалог {}" for a dialog not found, cut to 60 characters.
std::string chat_header_title(const Chat* chat, std::string_view open_dialog_id);
// Kind, mute and pin parts of a found chat, then the receipt, joined with " · " and cut to 100.
std::string chat_header_subtitle(const Chat* chat, const std::optional<std::string>& receipt);

}  // namespace qov::views
