#include "views/message_row.hpp"

#include "bbcode/bbcode.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "views/one_line.hpp"

namespace qov::views {

bool is_own_message(const MessageRowContext& ctx, const ChatMessage& m) {
  return ctx.own_user_id && *ctx.own_user_id == m.author_id;
}

std::optional<std::string> author_line(const MessageRowContext& ctx, const ChatMessage& m) {
  if (ctx.hide_authors || is_own_message(ctx, m) || m.system || m.author_name.empty()) return std::nullopt;
  return one_line(m.author_name, 30);
}

std::optional<std::string> forward_line(const ChatMessage& m) {
  if (!m.forward) return std::nullopt;
  std::string line = "Переслано";
  if (m.forward->chat_title && !m.forward->chat_title->empty())
    line += " из «" + one_line(*m.forward->chat_title) + "»";
  return truncate_with_ellipsis(line, 60);
}

std::optional<ReplyQuote> reply_quote(const MessageRowContext& ctx, const ChatMessage& m) {
  if (!m.reply_to) return std::nullopt;
  const ChatMessage* target = nullptr;
  for (const ChatMessage& c : ctx.messages) {
    if (c.id == *m.reply_to) {
      target = &c;
      break;
    }
  }
  ReplyQuote q;
  const std::string label = target != nullptr && !target->author_name.empty()
                                ? one_line(target->author_name)
                                : "Сообщение #" + std::to_string(*m.reply_to);
  q.header = "↪ " + label;
  if (target != nullptr) q.text = truncate_with_ellipsis(bbcode_to_plain_text(target->text), 70);
  return q;
}

std::optional<std::string> body_text(const ChatMessage& m) {
  std::string plain = bbcode_to_plain_text(m.text);
  if (is_blank(plain)) return std::nullopt;
  return plain;
}

std::optional<MessageBody> message_body(const ChatMessage& m, bool full) {
  if (full) {
    std::optional<std::string> all = body_text(m);
    if (!all) return std::nullopt;
    return MessageBody{std::move(*all), false};
  }
  // Only the start of a huge text is read: what the cut body shows comes from well within it.
  const std::string_view raw(m.text);
  const std::size_t read =
      raw.size() > kBodyReadBytes ? utf8_prefix_bytes(raw, kBodyReadBytes / 4) : raw.size();
  std::string plain = bbcode_to_plain_text(raw.substr(0, std::min(read, kBodyReadBytes)));
  bool cut = read < raw.size();
  if (is_blank(plain)) {
    // A blank start of a text that goes on still offers the rest.
    if (cut && !is_blank(raw.substr(read))) return MessageBody{"…", true};
    return std::nullopt;
  }
  std::size_t lines = 0;
  std::size_t count = 0;
  std::size_t end = 0;
  while (end < plain.size()) {
    if (count == kBodyPreviewChars || lines == kBodyPreviewLines) {
      cut = true;
      break;
    }
    if (plain[end] == '\n') ++lines;
    ++count;
    ++end;
    while (end < plain.size() && (static_cast<unsigned char>(plain[end]) & 0xC0) == 0x80) ++end;
  }
  if (cut) {
    plain.resize(end);
    while (!plain.empty() && (plain.back() == '\n' || plain.back() == ' ')) plain.pop_back();
    plain += "…";
  }
  return MessageBody{std::move(plain), cut};
}

std::optional<std::string_view> delivery_status(const MessageRowContext& ctx, const ChatMessage& m) {
  if (!is_own_message(ctx, m) || m.deleted || m.system) return std::nullopt;
  // A message the portal has not accepted yet (id below 1) has not been sent.
  if (m.id < 1) return is_failed_send(ctx, m) ? "не отправлено" : "отправляется…";
  for (const ReaderEntry& r : ctx.readers) {
    if (r.user_id != *ctx.own_user_id && r.message_id >= m.id) return "прочитано";
  }
  return "отправлено";
}

bool is_failed_send(const MessageRowContext& ctx, const ChatMessage& m) {
  return m.id < 0 && ctx.failed_local_ids != nullptr && ctx.failed_local_ids->contains(-m.id);
}

bool message_offers_actions(const ChatMessage& m, bool chat_can_post) {
  return !m.deleted && m.id >= 1 && chat_can_post;
}

}  // namespace qov::views
