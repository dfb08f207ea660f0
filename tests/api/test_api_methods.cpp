// The message, chat and user methods against the fake portal: the exact form of every request, and
// what each method makes of the portal's replies and errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/chat_methods.hpp"
#include "api/message_methods.hpp"
#include "support/fake_portal.hpp"
#include "support/portal_client_fixture.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::FormPairs;
using test::ScriptedReply;
using K = ApiError::Kind;

// Each test gets its own fake portal and a client bound to it, so scripted replies and recorded
// requests do not carry over from one test to the next.
class ApiMethods : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a portal that did
  // not start.
  void SetUp() override { ASSERT_TRUE(portal.ok()) << portal.error(); }
  PortalClient& client() { return fixture.client(); }
  // The session the token endpoint refuses: a rejected token ends in LoginRequired.
  void refuse_session() {
    // The 400 reply answers the refresh grant only; a test must still make a method fail with an
    // expired token to get the client to ask for a refresh.
    portal.set_token_reply("refresh_token", ScriptedReply::json(400, R"({"error":"invalid_grant"})"));
  }

  // Declared before the fixture, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the portal outlives the client.
  FakePortal portal{FakePortal::Scheme::Http};
  test::PortalClientFixture fixture{portal};
};

// One call and the request it must produce. The form is an ordered list of pairs, so a field in
// the wrong place fails as a wrong value does.
struct BodyCase {
  const char* name;
  std::function<void(PortalClient&)> call;
  const char* method;
  FormPairs form;  // without the trailing auth
};

// Several rows differ in one argument to pin a choice. An absent message is left out of the form,
// while an empty one is sent as an empty field. A forward uses the template id as its key, as in
// fields[forwardIds][u-1]. Without ids, LAST_ID is the largest 64-bit signed number; with both
// ids, FIRST_ID is sent and LAST_ID is dropped. A personal pin names the message messageId, a
// shared pin names it id.
std::vector<BodyCase> body_cases() {
  // The lambdas that need this list capture it by value, because they run after this function has
  // returned. The negative id shows that the sign is kept.
  const std::vector<std::int64_t> users{3, -4};
  return {
      {"send text with reply",
       [](PortalClient& c) { (void)send_message(c, "chat5", "hi there", 42, std::nullopt, "tpl-1"); },
       "im.v2.Chat.Message.send",
       {{"dialogId", "chat5"},
        {"fields[message]", "hi there"},
        {"fields[replyId]", "42"},
        {"fields[templateId]", "tpl-1"}}},
      {"send forward only",
       [](PortalClient& c) { (void)send_message(c, "15", std::nullopt, std::nullopt, 77, "u-1"); },
       "im.v2.Chat.Message.send",
       {{"dialogId", "15"}, {"fields[forwardIds][u-1]", "77"}, {"fields[templateId]", "u-1"}}},
      {"send everything",
       [](PortalClient& c) { (void)send_message(c, "15", "", -2, 9, "t"); },
       "im.v2.Chat.Message.send",
       {{"dialogId", "15"},
        {"fields[forwardIds][t]", "9"},
        {"fields[message]", ""},
        {"fields[replyId]", "-2"},
        {"fields[templateId]", "t"}}},
      {"update",
       [](PortalClient& c) { (void)update_message(c, 10, "new text"); },
       "im.message.update",
       {{"MESSAGE", "new text"}, {"MESSAGE_ID", "10"}}},
      {"delete",
       [](PortalClient& c) { (void)delete_message(c, 10); },
       "im.message.delete",
       {{"MESSAGE_ID", "10"}}},
      {"reaction add",
       [](PortalClient& c) { (void)set_reaction(c, 10, "like", true); },
       "im.v2.Chat.Message.Reaction.add",
       {{"messageId", "10"}, {"reaction", "like"}}},
      {"reaction delete",
       [](PortalClient& c) { (void)set_reaction(c, 10, "like", false); },
       "im.v2.Chat.Message.Reaction.delete",
       {{"messageId", "10"}, {"reaction", "like"}}},
      {"pin personal",
       [](PortalClient& c) { (void)pin_message(c, 10, true, true); },
       "im.v2.Chat.Message.pinPersonal",
       {{"messageId", "10"}}},
      {"unpin personal",
       [](PortalClient& c) { (void)pin_message(c, 10, true, false); },
       "im.v2.Chat.Message.unpinPersonal",
       {{"messageId", "10"}}},
      {"pin",
       [](PortalClient& c) { (void)pin_message(c, 10, false, true); },
       "im.v2.Chat.Message.pin",
       {{"id", "10"}}},
      {"unpin",
       [](PortalClient& c) { (void)pin_message(c, 10, false, false); },
       "im.v2.Chat.Message.unpin",
       {{"id", "10"}}},
      {"pins",
       [](PortalClient& c) { (void)list_pins(c, "chat5", 50); },
       "im.v2.Chat.Pin.tail",
       {{"dialogId", "chat5"}, {"filter[lastId]", "2147483647"}, {"limit", "50"}, {"order[id]", "DESC"}}},
      {"context",
       [](PortalClient& c) { (void)get_message_context(c, "chat5", 5, 10, 10); },
       "im.v2.Chat.Message.getContext",
       {{"id", "10"}, {"range", "10"}}},
      {"list",
       [](PortalClient& c) { (void)list_messages(c, 5, "chat5", 200); },
       "im.v2.Chat.Message.list",
       {{"chatId", "5"}, {"limit", "200"}}},
      {"tail",
       [](PortalClient& c) { (void)tail_messages(c, 5, "chat5", 100, 50); },
       "im.v2.Chat.Message.tail",
       {{"chatId", "5"}, {"filter[lastId]", "100"}, {"limit", "50"}, {"order[id]", "ASC"}}},
      {"dialog messages newest",
       [](PortalClient& c) { (void)get_dialog_messages(c, "15", 50, std::nullopt, std::nullopt); },
       "im.dialog.messages.get",
       {{"DIALOG_ID", "15"}, {"LAST_ID", "9223372036854775807"}, {"LIMIT", "50"}}},
      {"dialog messages before",
       [](PortalClient& c) { (void)get_dialog_messages(c, "15", 50, 7, std::nullopt); },
       "im.dialog.messages.get",
       {{"DIALOG_ID", "15"}, {"LAST_ID", "7"}, {"LIMIT", "50"}}},
      {"dialog messages after (last id ignored)",
       [](PortalClient& c) { (void)get_dialog_messages(c, "15", 50, 7, 3); },
       "im.dialog.messages.get",
       {{"DIALOG_ID", "15"}, {"FIRST_ID", "3"}, {"LIMIT", "50"}}},
      {"search",
       [](PortalClient& c) { (void)search_dialog_messages(c, 5, "q w&x", 30); },
       "im.dialog.messages.search",
       {{"CHAT_ID", "5"}, {"LIMIT", "30"}, {"SEARCH_MESSAGE", "q w&x"}}},
      {"read up to",
       [](PortalClient& c) { (void)mark_dialog_read(c, "15", 99); },
       "im.dialog.read",
       {{"DIALOG_ID", "15"}, {"MESSAGE_ID", "99"}}},
      {"read all",
       [](PortalClient& c) { (void)mark_dialog_read(c, "15", std::nullopt); },
       "im.dialog.read",
       {{"DIALOG_ID", "15"}}},
      {"upload",
       [](PortalClient& c) { (void)upload_file(c, "chat5", "отчёт.txt", "QUJD+/==", ""); },
       "im.v2.File.upload",
       {{"dialogId", "chat5"},
        {"fields[content]", "QUJD+/=="},
        {"fields[message]", ""},
        {"fields[name]", "отчёт.txt"}}},
      {"download",
       [](PortalClient& c) { (void)get_file_download_url(c, 7); },
       "im.v2.File.download",
       {{"fileId", "7"}}},
      {"recent list",
       [](PortalClient& c) { (void)list_recent(c); },
       "im.recent.list",
       {{"LIMIT", "200"}, {"OFFSET", "0"}, {"SKIP_OPENLINES", "Y"}}},
      {"recent get",
       [](PortalClient& c) { (void)get_recent(c, "2024-06-01T10:00:00Z"); },
       "im.recent.get",
       {{"LAST_SYNC_DATE", "2024-06-01T10:00:00Z"}, {"SKIP_OPENLINES", "Y"}}},
      {"create",
       [users](PortalClient& c) { (void)create_chat(c, "Team", users); },
       "im.chat.add",
       {{"TITLE", "Team"}, {"TYPE", "CHAT"}, {"USERS[0]", "3"}, {"USERS[1]", "-4"}}},
      {"rename",
       [](PortalClient& c) { (void)rename_chat(c, "chat5", "New"); },
       "im.chat.updateTitle",
       {{"DIALOG_ID", "chat5"}, {"TITLE", "New"}}},
      {"mute",
       [](PortalClient& c) { (void)mute_chat(c, "chat5", true); },
       "im.chat.mute",
       {{"DIALOG_ID", "chat5"}, {"MUTE", "Y"}}},
      {"unmute",
       [](PortalClient& c) { (void)mute_chat(c, "chat5", false); },
       "im.chat.mute",
       {{"DIALOG_ID", "chat5"}, {"MUTE", "N"}}},
      {"pin chat",
       [](PortalClient& c) { (void)pin_chat(c, "chat5", true); },
       "im.v2.Chat.pin",
       {{"dialogId", "chat5"}}},
      {"unpin chat",
       [](PortalClient& c) { (void)pin_chat(c, "chat5", false); },
       "im.v2.Chat.unpin",
       {{"dialogId", "chat5"}}},
      {"hide", [](PortalClient& c) { (void)hide_recent(c, "15"); }, "im.recent.hide", {{"DIALOG_ID", "15"}}},
      {"delete chat",
       [](PortalClient& c) { (void)delete_chat(c, "chat5"); },
       "im.v2.Chat.delete",
       {{"dialogId", "chat5"}}},
      {"unread mark",
       [](PortalClient& c) { (void)mark_chat_unread(c, "chat5"); },
       "im.v2.Chat.unread",
       {{"dialogId", "chat5"}}},
      {"remove user",
       [](PortalClient& c) { (void)remove_chat_user(c, "chat5", 8); },
       "im.v2.Chat.deleteUser",
       {{"dialogId", "chat5"}, {"userId", "8"}}},
      {"add users",
       [users](PortalClient& c) { (void)add_chat_users(c, 5, users); },
       "im.v2.Chat.addUsers",
       {{"chatId", "5"}, {"hideHistory", "Y"}, {"userIds[0]", "3"}, {"userIds[1]", "-4"}}},
      {"description",
       [](PortalClient& c) { (void)update_chat_description(c, 5, "About us"); },
       "im.v2.Chat.update",
       {{"fields[description]", "About us"}, {"id", "5"}}},
      {"user search",
       [](PortalClient& c) { (void)search_users(c, "ann"); },
       "im.search.user.list",
       {{"FIND", "ann"}, {"LIMIT", "20"}}},
      {"typing",
       [](PortalClient& c) { (void)send_typing(c, "15"); },
       "im.dialog.writing",
       {{"DIALOG_ID", "15"}}},
  };
}

TEST_F(ApiMethods, EveryMethodSendsItsFieldsByPortalNameInKeyOrderWithAuthLast) {
  // One empty result serves all methods. Some may not accept it, which does not matter, since the
  // cases discard the outcome and look only at the request.
  portal.set_default_reply(ScriptedReply::result("{}"));
  for (const BodyCase& c : body_cases()) {
    // Forgets the previous case's request, so the count below belongs to this call alone.
    portal.clear_requests();
    c.call(client());
    auto reqs = portal.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].rest_method, c.method) << c.name;
    FormPairs expected = c.form;
    // The token is added here once instead of in every row, and at the end, which also pins its
    // place after the sorted fields.
    expected.emplace_back("auth", "test-access");
    EXPECT_EQ(reqs[0].form, expected) << c.name;
  }
}

// The fallback hangs on the exact error code. The same code in lower case or with a trailing space
// stays a plain portal error, and a missing scope does not lead to a second method. This keeps an
// edit that was refused for another reason from being tried again in another way.
TEST_F(ApiMethods, EditFallsBackOnlyWhenTheOlderMethodIsMissing) {
  struct Case {
    ScriptedReply first;
    std::size_t fallback_calls;
    std::optional<K> error;
  } cases[] = {
      {ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "no method", 404), 1, std::nullopt},
      {ScriptedReply::error("insufficient_scope", "no rights"), 0, K::InsufficientScope},
      {ScriptedReply::error("error_method_not_found", ""), 0, K::Portal},
      {ScriptedReply::error("ERROR_METHOD_NOT_FOUND ", ""), 0, K::Portal},
      {ScriptedReply::result("true"), 0, std::nullopt},
  };
  for (auto& c : cases) {
    portal.clear_requests();
    portal.script("im.message.update", c.first);
    // Scripted in every case with the same reply, so one left unused by a case without a fallback
    // makes no difference to the next.
    portal.script("im.v2.Chat.Message.update", ScriptedReply::result("true"));
    auto r = update_message(client(), 10, "x");
    EXPECT_EQ(portal.requests_for("im.message.update").size(), 1u);
    auto fallback = portal.requests_for("im.v2.Chat.Message.update");
    EXPECT_EQ(fallback.size(), c.fallback_calls) << c.first.body;
    if (c.error) {
      ASSERT_FALSE(r) << c.first.body;
      EXPECT_EQ(r.error().kind, *c.error) << c.first.body;
    } else {
      // r.error() is valid only when the edit failed. gtest evaluates the streamed text only on a
      // failed expectation, so it is not read on success.
      EXPECT_TRUE(r) << c.first.body << " " << format_api_error(r.error());
    }
    if (!fallback.empty()) {
      // The fallback needs other field names: MESSAGE becomes fields[message] and MESSAGE_ID
      // becomes id.
      EXPECT_EQ(fallback[0].form,
                (FormPairs{{"fields[message]", "x"}, {"id", "10"}, {"auth", "test-access"}}));
    }
    portal.set_method_reply("im.v2.Chat.Message.update", ScriptedReply::result("true"));
  }
}

TEST_F(ApiMethods, EditFallbackErrorIsTheOneReturned) {
  portal.script("im.message.update", ScriptedReply::error("ERROR_METHOD_NOT_FOUND", ""));
  portal.script("im.v2.Chat.Message.update", ScriptedReply::error("MESSAGE_NOT_FOUND", "gone"));
  auto r = update_message(client(), 10, "x");
  ASSERT_FALSE(r);
  // The caller sees why the edit was refused by the second method, not that the first one is
  // missing.
  EXPECT_EQ(r.error(), ApiError::portal("MESSAGE_NOT_FOUND", "gone"));
}

// A reaction that already has the wanted state counts as done. REACTION_ALREADY_SET is success
// when adding and an error when deleting; the two codes for an absent reaction work the other way
// round. The match is exact, so the lower-case code is an error in the add direction too.
TEST_F(ApiMethods, ReactionCodesCountAsSuccessOnlyInTheirOwnDirection) {
  struct Case {
    bool add;
    const char* code;
    bool ok;
  } cases[] = {
      {true, "REACTION_ALREADY_SET", true},      {false, "REACTION_ALREADY_SET", false},
      {false, "REACTION_NOT_FOUND", true},       {true, "REACTION_NOT_FOUND", false},
      {false, "REACTION_ALREADY_DELETED", true}, {true, "REACTION_ALREADY_DELETED", false},
      {true, "reaction_already_set", false},     {false, "ACCESS_DENIED", false},
  };
  for (const auto& c : cases) {
    portal.script(c.add ? "im.v2.Chat.Message.Reaction.add" : "im.v2.Chat.Message.Reaction.delete",
                  ScriptedReply::error(c.code, "d"));
    auto r = set_reaction(client(), 1, "like", c.add);
    EXPECT_EQ(r.has_value(), c.ok) << c.add << " " << c.code;
    // A code that is not forgiven must arrive with its description, not be replaced by a general
    // failure.
    if (!r) {
      EXPECT_EQ(r.error(), ApiError::portal(c.code, "d"));
    }
  }
}

// A filled failureMap outweighs the id: the reply carries id 5, but entry 12 with NO_ACCESS makes
// the whole send fail. The entry is turned into the text "12: NO_ACCESS".
TEST_F(ApiMethods, SendFailureMapIsAnErrorEvenWithAnId) {
  portal.script("im.v2.Chat.Message.send",
                ScriptedReply::result(R"({"id":5,"failureMap":{"12":"NO_ACCESS"}})"));
  auto failed = send_message(client(), "chat5", "x", std::nullopt, std::nullopt, "tpl");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ApiError::portal("SEND_FAILED", "12: NO_ACCESS"));
  EXPECT_EQ(format_api_error(failed.error()), "Telvara: SEND_FAILED: 12: NO_ACCESS");

  // An absent id is not a failure. An empty failureMap is ignored and the id is found in uuidMap
  // under the template id, giving 31. A numeric 0 is passed on as it is. The string "9" is not
  // taken as an id, and the key "other" does not match "tpl", so that send succeeds without one.
  struct Case {
    const char* reply;
    std::optional<std::int64_t> id;
  } cases[] = {
      {R"({"result":{"failureMap":{},"uuidMap":{"tpl":31}}})", 31},
      {R"({"result":{"id":0}})", 0},
      {R"({"result":{"id":"9","uuidMap":{"other":31}}})", std::nullopt},
      {"12", std::nullopt},
  };
  // These replies are given as whole bodies, because the last one has no result member at all.
  for (const auto& c : cases) {
    portal.script("im.v2.Chat.Message.send", ScriptedReply::json(200, c.reply));
    auto r = send_message(client(), "chat5", "x", std::nullopt, std::nullopt, "tpl");
    ASSERT_TRUE(r) << c.reply;
    EXPECT_EQ(*r, c.id) << c.reply;
  }
}

TEST_F(ApiMethods, DownloadWithoutAddressIsAFormatError) {
  // An empty download_url does not count as an address, so the next candidate, url, is used.
  portal.script("im.v2.File.download", ScriptedReply::result(R"({"download_url":"","url":"https://p/f"})"));
  EXPECT_EQ(get_file_download_url(client(), 7), std::string("https://p/f"));
  portal.script("im.v2.File.download", ScriptedReply::result(R"({"name":"f"})"));
  auto r = get_file_download_url(client(), 7);
  ASSERT_FALSE(r);
  // A successful reply without any address becomes a format error, so the caller does not get an
  // empty address to fetch.
  EXPECT_EQ(r.error(), ApiError::format("нет downloadUrl в im.v2.File.download"));
}

// A dropped connection does not tell whether the portal took the file, so a repeat could upload it
// twice. The count of one request pins that.
TEST_F(ApiMethods, UploadIsSentOnceOnANetworkFailure) {
  portal.set_method_reply("im.v2.File.upload", ScriptedReply::dropped());
  auto r = upload_file(client(), "chat5", "a.txt", "QQ==", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Network);
  EXPECT_EQ(portal.requests_for("im.v2.File.upload").size(), 1u);
}

// Checks methods with different result types, so that none of them wraps the code or the
// description in an error of its own.
TEST_F(ApiMethods, PortalErrorsReachTheCallerUnchanged) {
  portal.set_default_reply(ScriptedReply::error("ACCESS_DENIED", "nope"));
  const ApiError expected = ApiError::portal("ACCESS_DENIED", "nope");
  EXPECT_EQ(delete_message(client(), 1).error(), expected);
  EXPECT_EQ(list_pins(client(), "chat1", 50).error(), expected);
  EXPECT_EQ(get_dialog_messages(client(), "1", 50, std::nullopt, std::nullopt).error(), expected);
  EXPECT_EQ(create_chat(client(), "t", std::vector<std::int64_t>{1}).error(), expected);
  EXPECT_EQ(mute_chat(client(), "chat1", true).error(), expected);
  EXPECT_EQ(search_users(client(), "a").error(), expected);
}

TEST_F(ApiMethods, DialogMessagesKeepTheNewestOnlyWithoutIds) {
  std::string messages;
  // Built from 60 down to 1, so the test also shows that the client puts the messages in ascending
  // order.
  for (int id = 60; id >= 1; --id)
    messages += (id == 60 ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) + "}";
  const std::string reply = R"({"chat_id":12,"messages":[)" + messages + "]}";
  portal.set_method_reply("im.dialog.messages.get", ScriptedReply::result(reply));
  auto newest = get_dialog_messages(client(), "chat12", 50, std::nullopt, std::nullopt);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->messages.size(), 50u);
  // Of 60 messages the newest 50 remain, so the first id is 60 - 50 + 1 = 11.
  EXPECT_EQ(newest->messages.front().id, 11);
  EXPECT_EQ(newest->messages.back().id, 60);
  for (std::size_t i = 0; i < newest->messages.size(); ++i)
    EXPECT_EQ(newest->messages[i].id, static_cast<std::int64_t>(11 + i));
  EXPECT_EQ(newest->chat_id, 12);
  // With a last id given, the same reply is kept whole: all 60 messages, although the limit asked
  // for was 50.
  auto before = get_dialog_messages(client(), "chat12", 50, 61, std::nullopt);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->messages.size(), 60u);
  for (std::size_t i = 0; i < before->messages.size(); ++i)
    EXPECT_EQ(before->messages[i].id, static_cast<std::int64_t>(1 + i));
  // A first id of 0 is a given id, not a missing one, so nothing is cut here either.
  auto after = get_dialog_messages(client(), "chat12", 50, std::nullopt, 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->messages.size(), 60u);
}

// Builds one page of chats with consecutive ids: recent_page(500, 1, false) holds just chat500 and
// says that no more follow.
std::string recent_page(int first, int count, bool has_more) {
  std::string items;
  for (int i = 0; i < count; ++i)
    items += (i ? "," : "") + std::string(R"({"id":"chat)") + std::to_string(first + i) + "\"}";
  return std::string(R"({"items":[)") + items + R"(],"hasMore":)" + (has_more ? "true" : "false") + "}";
}

TEST_F(ApiMethods, RecentListStopsAfterTenPagesWithOffsetsByItemsRead) {
  // Twelve pages are ready and each promises more, so the end after ten comes from the client's
  // own limit and not from a lack of replies. The ids do not repeat between pages, which keeps the
  // check for known dialogs out of play.
  for (int page = 0; page < 12; ++page)
    portal.script("im.recent.list", ScriptedReply::result(recent_page(page * 200, 200, true)));
  auto chats = list_recent(client());
  ASSERT_TRUE(chats) << format_api_error(chats.error());
  // Ten pages of 200 chats make 2000.
  EXPECT_EQ(chats->size(), 2000u);
  auto reqs = portal.requests_for("im.recent.list");
  ASSERT_EQ(reqs.size(), 10u);
  // The offsets run 0, 200, 400 and so on up to 1800.
  for (std::size_t i = 0; i < reqs.size(); ++i)
    EXPECT_EQ(reqs[i].form_value("OFFSET"), std::to_string(i * 200));
}

// A page that brings nothing new ends the listing even if the portal keeps promising more, which
// would otherwise repeat the same chats until the page limit.
TEST_F(ApiMethods, RecentListEndsOnAPageOfKnownDialogsEvenWithMore) {
  portal.script("im.recent.list", ScriptedReply::result(recent_page(0, 150, true)));
  portal.script("im.recent.list", ScriptedReply::result(recent_page(0, 150, true)));
  // Must stay unread: if the client went on, chat500 would raise the count to 151 and the requests
  // to three.
  portal.script("im.recent.list", ScriptedReply::result(recent_page(500, 1, false)));
  auto chats = list_recent(client());
  ASSERT_TRUE(chats);
  EXPECT_EQ(chats->size(), 150u);
  EXPECT_EQ(portal.requests_for("im.recent.list").size(), 2u);
}

TEST_F(ApiMethods, BothChatListsDropItemsWithoutADialogId) {
  // Five items, of which two have an id. The others have an empty id, no id, or both id fields
  // empty.
  const char* page = R"({"items":[{"id":""},{"id":"chat1","title":"a"},{"title":"no id"},
                                    {"dialogId":"","id":""},{"id":"7","title":"b"}]})";
  portal.script("im.recent.list", ScriptedReply::result(page));
  auto listed = list_recent(client());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  portal.script("im.recent.get", ScriptedReply::result(page));
  // The same page goes through the second method, since the two lists must agree on what they
  // drop.
  auto changed = get_recent(client(), "2024-06-01T10:00:00Z");
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->size(), 2u);
  EXPECT_EQ((*changed)[0].dialog_id, "chat1");
  EXPECT_EQ((*changed)[1].dialog_id, "7");
}

// A list cut short could pass for the full one, so the 200 chats already read are not returned
// when the next page fails.
TEST_F(ApiMethods, RecentListFailsWholeWhenALaterPageFails) {
  portal.script("im.recent.list", ScriptedReply::result(recent_page(0, 200, true)));
  portal.set_method_reply("im.recent.list", ScriptedReply::dropped());
  auto chats = list_recent(client());
  ASSERT_FALSE(chats);
  EXPECT_EQ(chats.error().kind, K::Network);
  // At least two and not exactly two, because the client may repeat a read that failed on the
  // network.
  EXPECT_GE(portal.requests_for("im.recent.list").size(), 2u);
}

// A number, a numeric string with a leading space and plus sign, and an object with chatId all
// give 42. An object whose id is a string fails even though its chatId is valid. Text such as
// "4x2" and the fraction 1.5 are bad ids, while null and an array are unexpected replies with an
// error text of their own.
TEST_F(ApiMethods, CreateChatReplyShapes) {
  struct Case {
    const char* result;
    std::expected<std::int64_t, ApiError> outcome;
  } cases[] = {
      {"42", 42},
      {R"(" +42")", 42},
      {R"({"chatId":42})", 42},
      {R"({"id":"42","chatId":42})", std::unexpected(ApiError::format("chat id"))},
      {R"("4x2")", std::unexpected(ApiError::format("chat id"))},
      {"1.5", std::unexpected(ApiError::format("chat id"))},
      {"null", std::unexpected(ApiError::format("неожиданный ответ im.chat.add"))},
      {"[42]", std::unexpected(ApiError::format("неожиданный ответ im.chat.add"))},
  };
  for (const auto& c : cases) {
    portal.script("im.chat.add", ScriptedReply::result(c.result));
    // Compares whole expected values, so a case fails on a wrong id, a wrong error, or success in
    // place of an error.
    EXPECT_EQ(create_chat(client(), "t", std::vector<std::int64_t>{3}), c.outcome) << c.result;
  }
  // A bare reply without "result" is read whole.
  portal.script("im.chat.add", ScriptedReply::json(200, "77"));
  EXPECT_EQ(create_chat(client(), "t", std::vector<std::int64_t>{3}), 77);
}

// The expired token makes the client ask for a new one, and the token endpoint refuses. With no
// new token there is nothing to retry with, so the method is requested once and the caller gets
// LoginRequired instead of the portal's own code.
TEST_F(ApiMethods, ExpiredSessionReachesTheCallerAsLoginRequiredAfterOneCall) {
  refuse_session();
  portal.set_default_reply(ScriptedReply::error("EXPIRED_TOKEN", ""));
  auto r = mark_dialog_read(client(), "15", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::LoginRequired);
  EXPECT_EQ(portal.requests_for("im.dialog.read").size(), 1u);
}

}  // namespace
}  // namespace qov
