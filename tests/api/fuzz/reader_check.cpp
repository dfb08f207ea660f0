/*
 * Feeds one input to the JSON readers and writers and reports the first property that fails as
 * text, with an empty string for success. The raw input is tried as each stored record form, then
 * as a plain string for the writer, and last, if it parses as JSON, as a portal reply. Records
 * built from a reply are written in the stored form and read back, which ties the reply readers to
 * the cache format. The checks keep no state between inputs.
 */
#include "api/fuzz/reader_check.hpp"

#include <algorithm>
#include <unordered_set>

#include "api/folder_recent.hpp"
#include "api/message_replies.hpp"
#include "api/presence.hpp"
#include "api/recent_items.hpp"
#include "api/records_json.hpp"
#include "json/reply_json.hpp"
#include "util/utf8.hpp"

namespace qov::testing {
namespace {

// An accepted stored value must write back to text that reads to the same record and writes the
// same text again.
template <typename Read, typename Write>
std::string round_trip(std::string_view what, std::string_view input, Read read, Write write) {
  auto first = read(input);
  // Refusing the input is a valid outcome; the property binds only what the reader accepts.
  if (!first) return {};
  std::string text = write(*first);
  auto second = read(text);
  if (!second) return std::string(what) + ": written form does not read back: " + second.error().message;
  if (!(*second == *first)) return std::string(what) + ": record changed in a round trip";
  // Comparing the texts also catches a difference that the record's own operator== does not see.
  if (write(*second) != text) return std::string(what) + ": second write differs";
  return {};
}

// The input is not matched to a form first: all seven readers get it, and most are expected to
// refuse.
std::string check_stored_forms(std::string_view input) {
  std::string r;
  // Keeps the first failure only. The argument is evaluated before the call, so later round trips
  // still run after one has failed.
  auto keep = [&](std::string s) {
    if (r.empty()) r = std::move(s);
  };
  keep(round_trip(
      "MessagePreview", input, [](std::string_view t) { return message_preview_from_json(t); },
      [](const MessagePreview& v) { return to_json(v); }));
  keep(round_trip(
      "Chat", input, [](std::string_view t) { return chat_from_json(t); },
      [](const Chat& v) { return to_json(v); }));
  keep(round_trip(
      "chats", input, [](std::string_view t) { return chats_from_json(t); },
      [](const std::vector<Chat>& v) { return chats_to_json(v); }));
  keep(round_trip(
      "files", input, [](std::string_view t) { return files_from_json(t); },
      [](const std::vector<FileInfo>& v) { return files_to_json(v); }));
  keep(round_trip(
      "reactions", input, [](std::string_view t) { return reactions_from_json(t); },
      [](const std::vector<Reaction>& v) { return reactions_to_json(v); }));
  keep(round_trip(
      "ForwardInfo", input, [](std::string_view t) { return forward_info_from_json(t); },
      [](const ForwardInfo& v) { return to_json(v); }));
  keep(round_trip(
      "FolderPage", input, [](std::string_view t) { return folder_page_from_json(t); },
      [](const FolderPage& v) { return to_json(v); }));
  return r;
}

std::string check_writer(std::string_view input) {
  std::string text;
  append_json_string(text, input);
  auto back = parse_strict_json(text);
  if (!back || !back->as_string()) return "a written string does not read back";
  // The input may hold invalid UTF-8, so the string read back is compared with its lossy
  // conversion, not with the raw bytes.
  if (*back->as_string() != utf8_lossy(input)) return "a written string reads back changed";
  return {};
}

bool all_valid(const Chat& c) {
  return utf8_valid(c.dialog_id) && utf8_valid(c.kind) && utf8_valid(c.title) && utf8_valid(c.avatar) &&
         utf8_valid(c.color) && (!c.last_message || utf8_valid(c.last_message->text));
}

// A chat built from a reply must survive the cache's stored form.
std::string check_storable(const Chat& c, std::string_view where) {
  if (!all_valid(c)) return std::string(where) + ": invalid UTF-8 in a chat";
  auto back = chat_from_json(to_json(c));
  if (!back) return std::string(where) + ": chat does not store: " + back.error().message;
  Chat expected = c;
  // Presence is not expected to come back from the stored form, so it is removed before the
  // comparison.
  expected.presence.reset();
  if (!(*back == expected)) return std::string(where) + ": chat changed when stored";
  return {};
}

std::string check_page(const MessagePage& page) {
  // Equal neighbours pass: ids 3, 3, 5 are in order, while 5, 3 fails. Starting at 1 lets empty
  // and single pages through.
  for (std::size_t i = 1; i < page.messages.size(); ++i)
    if (page.messages[i - 1].id > page.messages[i].id) return "message page not sorted by id";
  for (const ChatMessage& m : page.messages) {
    for (const Reaction& r : m.reactions)
      if (!utf8_valid(r.code)) return "invalid UTF-8 in a reaction code";
    auto files = files_from_json(files_to_json(m.files));
    if (!files || *files != m.files) return "message files do not store";
    auto reactions = reactions_from_json(reactions_to_json(m.reactions));
    if (!reactions || *reactions != m.reactions) return "message reactions do not store";
    if (m.forward) {
      auto fw = forward_info_from_json(to_json(*m.forward));
      if (!fw || *fw != *m.forward) return "forward info does not store";
    }
  }
  return {};
}

std::string check_folder_page(const FolderPage& page) {
  std::unordered_set<std::string> seen;
  for (const Chat& c : page.chats) {
    if (c.dialog_id.empty()) return "folder page chat without dialog id";
    // insert reports false in second when the id was already in the set.
    if (!seen.insert(c.dialog_id).second) return "folder page repeats a dialog id";
    if (auto r = check_storable(c, "folder page"); !r.empty()) return r;
  }
  if (!page.has_more && page.cursor) return "cursor without more pages";
  // Only the reading back is required here; the chats were compared one by one above.
  auto back = folder_page_from_json(to_json(page));
  if (!back) return "folder page does not store: " + back.error().message;
  return {};
}

// The numbers are chosen to meet: 15 is both a counter key and an argument of the readers, and
// chat1 is both the cached chat and the page's dialog. A reply that names them can reach the
// merging paths. Calls with a discarded result are there to show that the reader returns at all.
std::string check_reply(const Json& reply) {
  Counters counters;
  counters.chat[0] = 1;
  counters.dialog[15] = 2;
  Chat cached;
  cached.dialog_id = "chat1";
  cached.presence = UserPresence{15, 1, std::nullopt};
  const std::vector<Chat> cached_chats{cached};

  if (auto r = check_page(read_message_page(reply, "chat1", 1)); !r.empty()) return r;
  if (auto r = check_folder_page(parse_recent_list(reply, 15, counters, cached_chats)); !r.empty()) return r;
  if (auto r = check_storable(parse_recent_item(reply), "recent item"); !r.empty()) return r;
  (void)read_user_list(reply);
  (void)collect_pinned_message_ids(reply);
  (void)reply_dialog_presence(reply, "15");
  // The same readers one level down, where a real reply keeps its sections.
  if (reply.is_object() || reply.is_array()) {
    for (const Json& member : reply) {
      if (auto r = check_page(read_message_page(member, "15", 0)); !r.empty()) return r;
      if (auto r = check_folder_page(parse_recent_list(member, 15, counters, cached_chats)); !r.empty())
        return r;
      // An array member may itself be a list of items, so each element is also tried as one chat.
      if (member.is_array()) {
        for (const Json& item : member)
          if (auto r = check_storable(parse_recent_item(item), "recent item"); !r.empty()) return r;
        (void)collect_pinned_message_ids(member);
      }
    }
  }
  return {};
}

}  // namespace

std::string check_api_readers(std::string_view input) {
  if (auto r = check_stored_forms(input); !r.empty()) return r;
  if (auto r = check_writer(input); !r.empty()) return r;
  // Input that is not a reply skips the reply readers and still passes.
  if (auto reply = parse_reply_json(input)) {
    if (auto r = check_reply(*reply); !r.empty()) return r;
  }
  return {};
}

}  // namespace qov::testing
