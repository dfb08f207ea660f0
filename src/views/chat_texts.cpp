/*
 * Builds the short strings of the chat list, the folder tabs and the pane header from plain
 * records and keeps no state. Titles, message text and drafts pass through one_line, with a length
 * limit where the place is narrow. The header functions take a chat pointer that may be null,
 * which is also what find_open_chat gives for an unknown dialog.
 */
#include "views/chat_texts.hpp"

#include <vector>

#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "views/one_line.hpp"

namespace qov::views {

std::string chat_preview_line(const Chat& chat) {
  if (!chat.last_message) return "";
  std::string text = one_line(chat.last_message->text);
  if (!chat.last_message->has_file) return text;
  // With no visible text the file word stands alone, capitalised; otherwise it follows the text in
  // brackets.
  if (is_blank(text)) return "Файл";
  return text + " (файл)";
}

std::string chat_draft_line(std::string_view draft) {
  return "Черновик: " + one_line(draft);
}

std::string chat_row_title(const Chat& chat) {
  std::string title = one_line(chat.title, 32);
  return chat.pinned ? "• " + title : title;
}

std::string unread_badge_text(std::uint32_t unread) {
  return unread < 100 ? std::to_string(unread) : "99+";
}

std::string folder_tab_label(std::string_view title, std::optional<std::uint32_t> unread) {
  const std::string flat = one_line(title);
  // A title of 15 characters becomes 13 plus "…", while one of 14 stays whole. substr counts bytes
  // and a Cyrillic letter takes two in UTF-8, so the cut position comes from utf8_prefix_bytes.
  std::string label = utf8_count(flat) < 15 ? flat : flat.substr(0, utf8_prefix_bytes(flat, 13)) + "…";
  if (unread && *unread != 0) label += " " + (*unread < 1000 ? std::to_string(*unread) : std::string("999+"));
  return label;
}

const Chat* find_open_chat(std::span<const Chat> chats, std::span<const Chat> folder_chats,
                           std::string_view dialog_id) {
  for (const Chat& c : chats) {
    // The result points into the caller's storage and is valid only while that storage stays
    // unchanged.
    if (c.dialog_id == dialog_id) return &c;
  }
  for (const Chat& c : folder_chats) {
    if (c.dialog_id == dialog_id) return &c;
  }
  return nullptr;
}

std::string chat_header_title(const Chat* chat, std::string_view open_dialog_id) {
  if (chat != nullptr) return one_line(chat->title, 60);
  return one_line("Диалог " + std::string(open_dialog_id), 60);
}

std::string chat_header_subtitle(const Chat* chat, const std::optional<std::string>& receipt) {
  // Views suffice here: they refer to literals and to the caller's receipt, which both outlive the
  // joining loop.
  std::vector<std::string_view> parts;
  if (chat != nullptr) {
    parts.push_back(chat->kind == "user" ? "личный диалог" : "чат");
    if (chat->muted) parts.push_back("без звука");
    if (chat->pinned) parts.push_back("закреплён");
  }
  if (receipt) parts.push_back(*receipt);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += " · ";
    out += parts[i];
  }
  return one_line(out, 100);
}

}  // namespace qov::views
