/*
 * Checks the readers that turn message replies into users, files, messages and whole pages. Users
 * and files are first indexed by id, and read_message looks up author names and listed files in
 * those indexes. read_message_page joins these steps, attaches reactions by message id and sorts
 * the messages by ascending id. Many cases pin down which spelling of a member is read first and
 * whether presence or a usable value decides, since the readers differ in this.
 */
#include <gtest/gtest.h>

#include "api/message_replies.hpp"
#include "json/reply_json.hpp"

namespace qov {
namespace {

// Tests that depend on repeated members or unusual member names use parse_reply_json instead.
Json j(const char* text) {
  return Json::parse(text);
}

// Keeps order and repeats, so a comparison checks how listed and own files are merged, not just
// which ids occur.
std::vector<std::int64_t> file_ids(const ChatMessage& m) {
  std::vector<std::int64_t> ids;
  for (const auto& f : m.files) ids.push_back(f.id);
  return ids;
}

// A name that is not blank is kept untrimmed. The joined first and last names are trimmed only at
// the outer ends, which leaves two spaces inside "Анна  Петрова". With no name at all the template
// uses the id, or 0 when that is missing too.
TEST(ParseUser, NameFallsBackFromBlankNameToJoinedNamesToTemplate) {
  EXPECT_EQ(parse_user(j(R"({"id":1,"name":" ","first_name":"Анна"})")).name, "Анна");
  EXPECT_EQ(parse_user(j(R"({"id":1,"name":" Анна "})")).name, " Анна ");
  EXPECT_EQ(parse_user(j(R"({"id":1,"firstName":" Анна ","lastName":"Петрова "})")).name, "Анна  Петрова");
  EXPECT_EQ(parse_user(j(R"({"id":"15"})")).name, "Пользователь 15");
  EXPECT_EQ(parse_user(j(R"({})")).name, "Пользователь 0");
  EXPECT_EQ(parse_user(j(R"({"ID":9,"NAME":"Иван"})")), (User{9, "Иван", "", "", "", ""}));
  User not_object = parse_user(j("[1]"));
  EXPECT_EQ(not_object, (User{0, "Пользователь 0", "", "", "", ""}));
}

// The lookup stops at the first avatar member that exists, so an empty or null avatar hides
// avatar_hr. A colour inside the avatar object beats the outer one, but a colour inside avatar_hr
// is not considered.
TEST(ParseUser, TheFirstAvatarMemberPresentDecidesEvenWhenEmpty) {
  EXPECT_EQ(parse_user(j(R"({"avatar":"","avatar_hr":"https://x/a.png"})")).avatar, "");
  EXPECT_EQ(parse_user(j(R"({"avatar_hr":"https://x/a.png","avatarHr":"b"})")).avatar, "https://x/a.png");
  EXPECT_EQ(parse_user(j(R"({"avatar":null,"avatar_hr":"b"})")).avatar, "");
  User u = parse_user(j(R"({"avatar":{"src":"s.png","color":"#010203"},"color":"#ffffff"})"));
  EXPECT_EQ(u.avatar, "s.png");
  EXPECT_EQ(u.color, "#010203");
  EXPECT_EQ(parse_user(j(R"({"avatar":{"url":"u"},"color":"#ffffff"})")).color, "#ffffff");
  EXPECT_EQ(parse_user(j(R"({"avatar_hr":{"color":"#000000"},"color":"#ffffff"})")).color, "#ffffff");
  User w = parse_user(j(R"({"workPosition":"инженер","status":"online"})"));
  EXPECT_EQ(w.work_position, "инженер");
  EXPECT_EQ(w.status, "online");
}

// Keys compare as text, so "12" comes before "5". The value 3 is dropped because it is not an
// object. An array keeps its order and its repeated ids; removing repeats is not this reader's
// job.
TEST(ReadUserList, ObjectSectionsComeInByteOrderOfTheirKeys) {
  auto users = read_user_list(j(R"({"5":{"id":5},"12":{"id":12},"7":3})"));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].id, 12);
  EXPECT_EQ(users[1].id, 5);
  auto arr = read_user_list(j(R"([{"id":2},null,{"id":2}])"));
  EXPECT_EQ(arr.size(), 2u);
  EXPECT_TRUE(read_user_list(j("null")).empty());
  EXPECT_TRUE(read_user_list(j(R"("x")")).empty());
}

// A missing name becomes a template with the id, and a negative size becomes 0. An image must be
// an object here, not "Y", and a duration must be a number, whereas the voice note flag does
// accept "Y".
TEST(ReadFileInfo, DefaultsAndStrictImageAndDuration) {
  FileInfo f = read_file_info(j(R"({"fileId":"7"})"));
  EXPECT_EQ(f, (FileInfo{7, "Файл 7", 0, false, "", false, std::nullopt}));
  EXPECT_EQ(read_file_info(j(R"({"id":1,"size":-3})")).size, 0u);
  EXPECT_FALSE(read_file_info(j(R"({"image":false})")).image);
  EXPECT_FALSE(read_file_info(j(R"({"image":"Y"})")).image);
  EXPECT_TRUE(read_file_info(j(R"({"image":{}})")).image);
  EXPECT_EQ(read_file_info(j(R"({"duration":12})")).duration, 12.0);
  EXPECT_EQ(read_file_info(j(R"({"duration":"12"})")).duration, std::nullopt);
  EXPECT_TRUE(read_file_info(j(R"({"is_voice_note":"Y"})")).is_voice_note);
}

// The ids in FILE_ID come first and keep their repeats: 3, 4, 3. Of the message's own files, 4 is
// already present, 0 is no valid id, 9 is added once and the bare 5 is no object, so the result is
// 3, 4, 3, 9.
TEST(ReadMessage, ListedFilesThenOwnFilesWithoutRepeatingOwn) {
  FilesById files;
  add_file_to_index(files, FileInfo{3, "a", 0, false, "", false, {}});
  add_file_to_index(files, FileInfo{4, "b", 0, false, "", false, {}});
  add_file_to_index(files, FileInfo{0, "zero", 0, false, "", false, {}});
  // Id 0 is refused by the index, so a message cannot pick up a file through a missing or zero id.
  EXPECT_EQ(files.count(0), 0u);
  auto m = read_message(
      j(R"({"id":1,"params":{"FILE_ID":[3,"4",3]},"files":[{"id":4},{"id":0},{"id":9},{"id":9},5]})"), "d", 0,
      {}, files);
  EXPECT_EQ(file_ids(m), (std::vector<std::int64_t>{3, 4, 3, 9}));
  EXPECT_EQ(file_ids(read_message(j(R"({"params":{"FILE_ID":"4"}})"), "d", 0, {}, files)),
            (std::vector<std::int64_t>{4}));
  EXPECT_EQ(file_ids(read_message(j(R"({"params":{"FILE_ID":4}})"), "d", 0, {}, files)),
            (std::vector<std::int64_t>{4}));
  // 4.0 is not taken as an integer id although file 4 is indexed. An id absent from the index,
  // such as 77, is dropped without a placeholder.
  EXPECT_TRUE(read_message(j(R"({"params":{"FILE_ID":4.0}})"), "d", 0, {}, files).files.empty());
  EXPECT_TRUE(read_message(j(R"({"params":{"FILE_ID":[77]}})"), "d", 0, {}, files).files.empty());
}

// A message without an author is a system message even when isSystem is false. With an author, the
// flag decides.
TEST(ReadMessage, SystemFlagUuidReplyAndDate) {
  FilesById none;
  EXPECT_TRUE(read_message(j(R"({"id":1,"isSystem":false})"), "d", 0, {}, none).system);
  EXPECT_TRUE(read_message(j(R"({"id":1,"authorId":5,"isSystem":"Y"})"), "d", 0, {}, none).system);
  EXPECT_FALSE(read_message(j(R"({"id":1,"authorId":5})"), "d", 0, {}, none).system);

  // The empty uuid makes read_message go on to templateId, while read_dialog_message leaves the
  // uuid unset for the same input. The reply id is accepted with spaces around it.
  Json m =
      j(R"({"uuid":"","templateId":"abc","params":{"REPLY_ID":" 42 "},"date":"2024-06-15T15:00:00+03:00"})");
  EXPECT_EQ(read_message(m, "d", 0, {}, none).uuid, "abc");
  EXPECT_EQ(read_dialog_message(m, "d", 0, {}).uuid, std::nullopt);
  EXPECT_EQ(read_message(m, "d", 0, {}, none).reply_to, 42);
  EXPECT_EQ(read_message(m, "d", 0, {}, none).date, 1718452800000);
  EXPECT_EQ(message_reply_id(j(R"({"params":{"REPLY_ID":true}})")), std::nullopt);
  EXPECT_EQ(message_reply_id(j(R"({"params":{"REPLY_ID":7}})")), 7);
  // Only date text is parsed; a numeric timestamp gives 0.
  EXPECT_EQ(read_message(j(R"({"date":1718452800})"), "d", 0, {}, none).date, 0);
}

// The index keeps the later of two users with the same id, hence the longer name. The message's
// own chat_id 8 beats the fallback 99, which is used when the message names no chat.
TEST(ReadMessage, AuthorNamesForwardAndChatIdFallback) {
  UsersById users = index_users({User{5, "Анна", "", "", "", ""}, User{5, "Анна Петрова", "", "", "", ""}});
  auto m = read_message(
      j(R"({"id":10,"authorId":5,"author_id":6,"chat_id":8,"forward":{"id":"chat1/5","userId":"3","chatTitle":"Отдел"}})"),
      "chat8", 99, users, {});
  EXPECT_EQ(m.author_name, "Анна Петрова");
  EXPECT_EQ(m.chat_id, 8);
  EXPECT_EQ(m.dialog_id, "chat8");
  ASSERT_TRUE(m.forward);
  EXPECT_EQ(*m.forward, (ForwardInfo{"chat1/5", 3, "Отдел", std::nullopt}));
  EXPECT_EQ(read_message(j(R"({"forward":"x"})"), "d", 99, {}, {}).forward, std::nullopt);
  EXPECT_EQ(read_message(j(R"({})"), "d", 99, {}, {}).chat_id, 99);

  // read_dialog_message prefers author_id, giving 6, where read_message took authorId, 5, from the
  // same pair. It also leaves out the system flag, the viewed flag, the forward and the files even
  // though the reply sends them.
  auto dm =
      read_dialog_message(j(R"({"id":10,"authorId":5,"author_id":6,"isSystem":true,"viewedByOthers":true,)"
                            R"("forward":{"id":"x"},"files":[{"id":3}]})"),
                          "d", 1, users);
  EXPECT_EQ(dm.author_id, 6);
  EXPECT_FALSE(dm.system);
  EXPECT_FALSE(dm.viewed_by_others);
  EXPECT_FALSE(dm.forward);
  EXPECT_TRUE(dm.files.empty());
}

// The counter "x" for fire is unusable, so its count comes from the two listed users. For like the
// counter 2 stands, though only user 5 is kept, since "6" and 7.0 are not integers. User 9 is not
// in the users section and stays with an empty name and avatar.
TEST(ReadMessagePage, ReactionsAreBuiltFromCountersUsersAndOwnCodes) {
  auto page = read_message_page(j(R"({
    "messages":[{"id":77,"authorId":1}],
    "users":[{"id":8,"name":"Восемь","avatar":"8.png"}],
    "reactions":[{"messageId":"77",
                  "reactionCounters":{"like":2,"fire":"x"},
                  "reactionUsers":{"like":[5,"6",7.0],"fire":[8,9]},
                  "ownReactions":["like",1]}]})"),
                                "chat1", 1);
  ASSERT_EQ(page.messages.size(), 1u);
  const auto& r = page.messages[0].reactions;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (Reaction{"fire", 2, false, {{8, "Восемь", "8.png"}, {9, "", ""}}}));
  EXPECT_EQ(r[1], (Reaction{"like", 2, true, {{5, "", ""}}}));
}

// Byte order puts digits before capitals, capitals before lower case, and the Cyrillic letter last
// because its UTF-8 bytes are above ASCII. Index 3 is therefore fire, the code with one user.
TEST(ReadMessagePage, ReactionsComeInAscendingByteOrderOfTheirCodes) {
  auto reply = parse_reply_json(R"({"messages":[{"id":77},{"id":78}],"reactions":[
      {"messageId":77,"reactionCounters":{"like":2,"fire":1,"100":1,"apple":3,"\u042f":1,"Z":1},
       "reactionUsers":{"fire":[8]}},
      {"messageId":78,"reactionCounters":{"b":1,"a":1,"b":4}}]})");
  ASSERT_TRUE(reply);
  auto page = read_message_page(*reply, "chat1", 1);
  auto codes = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const Reaction& r : page.messages[i].reactions) out.push_back(r.code);
    return out;
  };
  ASSERT_EQ(page.messages.size(), 2u);
  EXPECT_EQ(codes(0), (std::vector<std::string>{"100", "Z", "apple", "fire", "like", "\u042f"}));
  EXPECT_EQ(page.messages[0].reactions[3].users.size(), 1u);
  EXPECT_EQ(codes(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page.messages[1].reactions[1].count, 4u) << "the last of a repeated code counts";
}

// A code may contain a zero byte, and it must join the counter and the user list under the same
// full name. It sorts before "b".
TEST(ReadMessagePage, ReactionCodesAndMemberNamesAreReadAsSent) {
  auto reply = parse_reply_json(R"({"messages":[{"id":7}],"reactions":[
      {"messageId":7,"reactionCounters":{"b":1,"\u0000a":2},"reactionUsers":{"\u0000a":[3]}}]})");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["reactions"][0].size(), 3u) << "the reader adds no member of its own";
  auto page = read_message_page(*reply, "chat1", 1);
  ASSERT_EQ(page.messages[0].reactions.size(), 2u);
  // The explicit length 2 is needed: built from the bare literal, the string would end at the zero
  // byte and be empty.
  EXPECT_EQ(page.messages[0].reactions[0].code, std::string("\0a", 2));
  EXPECT_EQ(page.messages[0].reactions[0].users.size(), 1u);
  EXPECT_EQ(page.messages[0].reactions[1].code, "b");
}

// 4294967297 is 2^32 + 1, so its low 32 bits are 1. Codes with a count of 0 are kept, not removed.
TEST(ReadMessagePage, ReactionCountsClampNegativeAndKeepLow32Bits) {
  auto page = read_message_page(
      j(R"({"messages":[{"id":1}],"reactions":[{"messageId":1,"reactionCounters":{"a":-4,"b":4294967297,"c":0}}]})"),
      "d", 0);
  const auto& r = page.messages[0].reactions;
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].count, 0u);
  EXPECT_EQ(r[1].count, 1u);
  EXPECT_EQ(r[2].count, 0u);
}

// The second element for 77 has no counters, yet it replaces the first, leaving that message
// without reactions. Elements are not merged. The unknown id 99 and the element without an id
// leave 77 and 78 untouched.
TEST(ReadMessagePage, LaterReactionElementReplacesAndUnknownMessageChangesNothing) {
  auto page = read_message_page(j(R"({"messages":[{"id":77},{"id":78}],"reactions":[
      {"messageId":77,"reactionCounters":{"like":1}},
      {"messageId":78,"reactionCounters":{"like":1}},
      {"messageId":77},
      {"messageId":99,"reactionCounters":{"x":1}},
      {"reactionCounters":{"y":1}}]})"),
                                "d", 0);
  EXPECT_TRUE(page.messages[0].reactions.empty());
  EXPECT_EQ(page.messages[1].reactions.size(), 1u);
}

// The bare 5 in the list is not skipped: it becomes an empty system message with id 0. The sort
// must be stable, so that "a" stays before "b" and the reactions are found on the first of the
// two.
TEST(ReadMessagePage, FirstOfEqualIdsTakesTheReactionsAndSortKeepsReplyOrder) {
  auto page = read_message_page(j(R"({"messages":[{"id":5,"text":"a"},5,{"id":5,"text":"b"},{"id":-2}],
      "reactions":[{"messageId":5,"reactionCounters":{"ok":1}}]})"),
                                "d", 0);
  ASSERT_EQ(page.messages.size(), 4u);
  EXPECT_EQ(page.messages[0].id, -2);
  EXPECT_EQ(page.messages[1].id, 0);
  EXPECT_TRUE(page.messages[1].system);
  EXPECT_EQ(page.messages[1].text, "");
  EXPECT_EQ(page.messages[2].text, "a");
  EXPECT_EQ(page.messages[2].reactions.size(), 1u);
  EXPECT_EQ(page.messages[3].text, "b");
  EXPECT_TRUE(page.messages[3].reactions.empty());
}

// The message with id 2 comes first in the reply but last after sorting, so the chat id must be
// taken before the sort. Its chatId 0 leads to the argument 5, and the 31 of the next message is
// not tried.
TEST(ReadMessagePage, ChatIdComesFromTheFirstMessageInReplyOrder) {
  EXPECT_EQ(
      read_message_page(j(R"({"messages":[{"id":2,"chatId":0},{"id":1,"chatId":31}]})"), "d", 5).chat_id, 5);
  EXPECT_EQ(
      read_message_page(j(R"({"messages":[{"id":2,"chatId":31},{"id":1,"chatId":40}]})"), "d", 5).chat_id,
      31);
  EXPECT_EQ(read_message_page(j(R"({"messages":[]})"), "d", 5).chat_id, 5);
}

// "Y" and 1 both count as true, but the snake case name is ignored. A reply that is not an object
// gives an empty page that still carries the dialog id and chat id passed in.
TEST(ReadMessagePage, PagingFlagsUseOnlyTheCamelCaseNames) {
  EXPECT_TRUE(read_message_page(j(R"({"hasNextPage":"Y"})"), "d", 0).has_next_page);
  EXPECT_FALSE(read_message_page(j(R"({"has_next_page":true})"), "d", 0).has_next_page);
  EXPECT_TRUE(read_message_page(j(R"({"hasPrevPage":1})"), "d", 0).has_prev_page);
  MessagePage empty = read_message_page(j("[1,2]"), "d", 3);
  EXPECT_EQ(empty, (MessagePage{"d", {}, {}, 3, false, false}));
}

// Files are indexed before the messages are read, so FILE_ID 3 resolves to the later entry, "new".
// Id 0 finds nothing although the section contains a file with that id. The users section is an
// object here and still supplies the author name.
TEST(ReadMessagePage, FilesSectionFeedsListedFilesAndLaterFileWins) {
  auto page =
      read_message_page(j(R"({"files":[{"id":3,"name":"old"},{"id":3,"name":"new"},{"id":0,"name":"z"}],
      "messages":[{"id":1,"authorId":2,"params":{"FILE_ID":[3,0]}}],"users":{"2":{"id":2,"name":"Б"}}})"),
                        "d", 0);
  ASSERT_EQ(page.messages[0].files.size(), 1u);
  EXPECT_EQ(page.messages[0].files[0].name, "new");
  EXPECT_EQ(page.messages[0].author_name, "Б");
  EXPECT_EQ(page.users.size(), 1u);
}

// A messageId that is present but null blocks the message_id beside it, so 7 is not collected. The
// repeated 5 is dropped, as are -1, 0, true and the bare 8, leaving 5 and 6 in reply order. A
// single object instead of an array gives nothing.
TEST(CollectPinnedMessageIds, ChoosesTheMemberByPresenceNotByValue) {
  EXPECT_EQ(
      collect_pinned_message_ids(j(R"([{"messageId":5},{"message_id":"6"},{"messageId":null,"message_id":7},
      {"messageId":5},{"messageId":-1},8,{"messageId":0},{"messageId":true}])")),
      (std::vector<std::int64_t>{5, 6}));
  EXPECT_TRUE(collect_pinned_message_ids(j(R"({"messageId":5})")).empty());
}

}  // namespace
}  // namespace qov
