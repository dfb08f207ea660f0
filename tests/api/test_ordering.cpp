/*
 * Checks the order of chat and message lists and the JSON built for adding users to a chat. Chats
 * go pinned first, then newest, then by dialog id; messages go by ascending id. Both sorts must be
 * stable, so the tests tag equal entries with their input position, in the title or the text, and
 * look at the tags after sorting.
 */
#include <gtest/gtest.h>

#include "api/chat_params.hpp"
#include "api/ordering.hpp"

namespace qov {
namespace {

Chat chat(std::string id, bool pinned, std::int64_t date, std::string title = {}) {
  Chat c;
  c.dialog_id = std::move(id);
  c.pinned = pinned;
  c.date_last_activity = date;
  c.title = std::move(title);
  return c;
}

// The title is appended so that chats with the same dialog id can be told apart, as "a" and "a2"
// are below.
std::vector<std::string> ids(const std::vector<Chat>& chats) {
  std::vector<std::string> out;
  for (const auto& c : chats) out.push_back(c.dialog_id + c.title);
  return out;
}

TEST(SortChatsForList, PinnedThenNewestThenDialogIdBytes) {
  std::vector<Chat> chats = {chat("b", false, 5),      chat("a", false, 5), chat("ab", false, 5),
                             chat("z", true, 1),       chat("y", true, 9),  chat("c", false, 7),
                             chat("a", false, 5, "2"), chat("я", false, 5), chat("~", false, 5)};
  sort_chats_for_list(chats);
  // Bytes compare unsigned: the UTF-8 lead byte of "я" sorts after every ASCII byte.
  EXPECT_EQ(ids(chats), (std::vector<std::string>{"y", "z", "c", "a", "a2", "ab", "b", "~", "я"}));
}

// The keys repeat, for example for i = 1 and 16, so ties are common. A hundred entries matter
// because an unstable sort may happen to keep a short list in order.
TEST(SortChatsForList, LongListsStayStable) {
  std::vector<Chat> chats;
  for (int i = 0; i < 100; ++i)
    chats.push_back(chat(std::to_string(i % 3), i % 7 == 0, i % 5, std::to_string(i)));
  std::vector<Chat> expected = chats;
  // Reference: repeated insertion keeps equal keys in input order.
  auto before = [](const Chat& a, const Chat& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.date_last_activity != b.date_last_activity) return a.date_last_activity > b.date_last_activity;
    return a.dialog_id < b.dialog_id;
  };
  for (std::size_t i = 1; i < expected.size(); ++i)
    for (std::size_t k = i; k > 0 && before(expected[k], expected[k - 1]); --k)
      std::swap(expected[k], expected[k - 1]);
  sort_chats_for_list(chats);
  EXPECT_EQ(ids(chats), ids(expected));
}

// The ids run only from -2 to 2, so each is shared by 12 of the 60 messages; the text holds the
// input position and must rise within each group.
TEST(SortMessagesById, EqualIdsKeepTheirOrder) {
  std::vector<ChatMessage> messages;
  for (int i = 0; i < 60; ++i) {
    ChatMessage m;
    m.id = (i * 7) % 5 - 2;
    m.text = std::to_string(i);
    messages.push_back(m);
  }
  sort_messages_by_id(messages);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    ASSERT_LE(messages[i - 1].id, messages[i].id);
    if (messages[i - 1].id == messages[i].id) {
      EXPECT_LT(std::stoi(messages[i - 1].text), std::stoi(messages[i].text));
    }
  }
  std::vector<ChatMessage> none;
  sort_messages_by_id(none);
  EXPECT_TRUE(none.empty());
}

// Neither negative ids nor the repeated 5 may be filtered out, and an empty list is still sent as
// [].
TEST(AddUsersParams, NumbersStayNumbersAndOrderIsKept) {
  std::vector<std::int64_t> users = {5, -1, 3, 5};
  EXPECT_EQ(add_users_params(12, users, true).dump(),
            R"({"chatId":12,"hideHistory":"Y","userIds":[5,-1,3,5]})");
  EXPECT_EQ(add_users_params(-4, {}, false).dump(), R"({"chatId":-4,"hideHistory":"N","userIds":[]})");
}

}  // namespace
}  // namespace qov
