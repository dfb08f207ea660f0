/*
 * Works out the texts and flags of one message row from the message and its MessageRowContext,
 * without touching the element tree. Author, forward and reply lines are shortened to one line,
 * and bodies are reduced from markup to plain text. Long bodies take a bounded path through
 * make_body, and large ones also go through the shared body cache. Message ids carry the send
 * state: positive ones come from the portal, negative ones are local records still being sent or
 * failed.
 */
#include "views/message_row.hpp"

#include "bbcode/bbcode.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "views/message_row_body_cache.hpp"
#include "views/one_line.hpp"

namespace qov::views {

// An unknown own user makes every message count as somebody else's.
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

// The target is searched for only among ctx.messages. If it is not there, the header reads
// "Сообщение #42" for id 42 and the text stays empty; a target without an author name gets the
// same header but keeps its text.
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

namespace {

// The first `max_bytes` of the markup at a character boundary, without a tag
// cut in two.
std::string_view markup_prefix(std::string_view markup, std::size_t max_bytes) {
  // markup[end] is read below, so the markup must be longer than max_bytes; make_body calls this
  // only then. Bytes of the form 10xxxxxx continue a character: if the limit falls inside one,
  // `end` steps back to its first byte and the whole character is left out.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(markup[end]) & 0xC0) == 0x80) --end;
  std::string_view prefix = markup.substr(0, end);
  constexpr std::size_t kLongestTag = 256;
  // An unclosed "[" near the end is taken for a tag cut in two and dropped with what follows. One
  // further than 256 bytes from the end counts as ordinary text, so a stray bracket cannot remove
  // a large part of the body.
  const std::size_t open = prefix.rfind('[');
  if (open != std::string_view::npos && prefix.size() - open <= kLongestTag &&
      prefix.find(']', open) == std::string_view::npos)
    prefix = prefix.substr(0, open);
  return prefix;
}

// Returns none for a blank body. Otherwise `cut` tells whether text was left out, either by the
// byte limit on the markup or by the line limit on the plain text.
std::optional<MessageBody> make_body(std::string_view markup, bool full) {
  if (full) {
    std::string all = bbcode_to_plain_text(markup);
    if (is_blank(all)) return std::nullopt;
    return MessageBody{std::move(all), false};
  }
  // Only the start of a huge text is read: what the cut body shows comes from
  // within it.
  bool cut = markup.size() > kBodyWholeBytes;
  std::string plain = bbcode_to_plain_text(cut ? markup_prefix(markup, kBodyWholeBytes) : markup);
  // A blank start of a longer body still offers the rest, unless nothing follows either.
  if (is_blank(plain) && (!cut || is_blank(markup.substr(kBodyWholeBytes)))) return std::nullopt;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Counting starts at 1, so the 1000th line break raises it to 1001. The text is cut just
    // before that break, leaving exactly 1000 lines.
    if (plain[i] == '\n' && ++lines > kBodyWholeLines) {
      plain.resize(i);
      cut = true;
      break;
    }
  }
  if (!cut) return MessageBody{std::move(plain), false};
  while (!plain.empty() && (plain.back() == '\n' || plain.back() == ' ')) plain.pop_back();
  plain += "…";
  return MessageBody{std::move(plain), true};
}

}  // namespace

// `full` goes to the cache along with the text, because the whole and the cut body of one message
// differ.
std::optional<MessageBody> message_body(const ChatMessage& m, bool full) {
  if (m.text.size() < kBodyCacheMinBytes) return make_body(m.text, full);
  return remembered_body(m.text, full, [&] { return make_body(m.text, full); });
}

// The returned views point to string literals, so they stay valid after the call. Id 0 is never a
// failed send and reads as still being sent.
std::optional<std::string_view> delivery_status(const MessageRowContext& ctx, const ChatMessage& m) {
  if (!is_own_message(ctx, m) || m.deleted || m.system) return std::nullopt;
  // A message the portal has not accepted yet (id below 1) has not been sent.
  if (m.id < 1) return is_failed_send(ctx, m) ? "не отправлено" : "отправляется…";
  // A reader's entry covers everything up to its message id: for message 50 an entry at 50 or 57
  // means read, one at 49 does not. The user's own entry is skipped, or reading one's own message
  // would count.
  for (const ReaderEntry& r : ctx.readers) {
    if (r.user_id != *ctx.own_user_id && r.message_id >= m.id) return "прочитано";
  }
  return "отправлено";
}

// The set holds positive local ids, hence the negation: message -7 is looked up as 7.
bool is_failed_send(const MessageRowContext& ctx, const ChatMessage& m) {
  return m.id < 0 && ctx.failed_local_ids != nullptr && ctx.failed_local_ids->contains(-m.id);
}

bool message_offers_actions(const ChatMessage& m, bool chat_can_post) {
  return !m.deleted && m.id >= 1 && chat_can_post;
}

}  // namespace qov::views
