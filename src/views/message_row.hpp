#pragma once
// One message of the open dialog: a bubble at the right edge for the user's own
// messages and at the left for everybody else's, with author, forward and reply
// context, the plain-text body, the pieces other views build (attachments,
// reactions, menu, actions), and the time and delivery line.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "cache/messages.hpp"
#include "ui/element.hpp"
#include "views/theme.hpp"

namespace qov::views {

// What a row needs to know of the dialog around it; built once per list.
struct MessageRowContext {
  std::optional<std::int64_t> own_user_id;
  // No dialog open, its chat not found, or a personal dialog: nobody's name is
  // shown.
  bool hide_authors = true;
  std::span<const ChatMessage> messages;  // reply targets
  std::span<const ReaderEntry> readers;
  const std::set<std::int64_t>* failed_local_ids = nullptr;  // pending records whose send failed
  std::optional<std::int64_t> jump_message_id;
  std::string_view jump_widget_id;
};

// Texts of the row, pure so the rules are tested without a tree.
std::optional<std::string> author_line(const MessageRowContext& ctx, const ChatMessage& m);
std::optional<std::string> forward_line(const ChatMessage& m);
struct ReplyQuote {
  std::string header;  // "↪ {}"
  std::string text;    // empty when the target is not loaded
};
std::optional<ReplyQuote> reply_quote(const MessageRowContext& ctx, const ChatMessage& m);
// The untrimmed plain body, none when it is blank.
std::optional<std::string> body_text(const ChatMessage& m);
// A body is shown whole up to 1 000 lines and 64 KiB of markup; a longer one is
// cut there, with the rest behind "Показать полностью": laying out and drawing
// megabytes of text on every turn would keep the client busy.
inline constexpr std::size_t kBodyWholeBytes = 64 * 1024;
inline constexpr std::size_t kBodyWholeLines = 1000;
struct MessageBody {
  std::string text;
  bool cut = false;  // the body goes on beyond `text` (which then ends with "…")
};
// The body to show: whole when `full`, else cut beyond the limits above.
std::optional<MessageBody> message_body(const ChatMessage& m, bool full);
// "прочитано" / "отправлено" for own, live, non-system messages,
// "отправляется…" / "не отправлено" while the portal has not accepted one; none
// otherwise.
std::optional<std::string_view> delivery_status(const MessageRowContext& ctx, const ChatMessage& m);
bool is_own_message(const MessageRowContext& ctx, const ChatMessage& m);
// A pending record whose send failed: it offers a retry.
bool is_failed_send(const MessageRowContext& ctx, const ChatMessage& m);
// The action row belongs only to live portal messages of a chat that can post.
bool message_offers_actions(const ChatMessage& m, bool chat_can_post);

// The blocks that other views build for a row; absent ones are left out.
template <class M>
struct MessageRowParts {
  std::vector<ui::Element<M>> attachments;
  std::optional<ui::Element<M>> reactions;
  std::optional<ui::Element<M>> menu;
  std::optional<ui::Element<M>> actions;
  // Set: the body is shown cut when long, with a button that emits this.
  std::optional<M> show_full;
};

template <class M>
ui::Element<M> message_row(const MessageRowContext& ctx, const ChatMessage& m, MessageRowParts<M> parts = {});

}  // namespace qov::views

#include "views/message_row_impl.hpp"
