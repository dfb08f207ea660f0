// Loading the chat information and its members against the fake portal and a real cache file.
#include <gtest/gtest.h>

#include <string>

#include "cache/cache_db.hpp"
#include "cache/chats.hpp"
#include "chat_info/load_chat_info.hpp"
#include "support/fake_portal.hpp"
#include "support/portal_client_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace qov {
namespace {

using test::FakePortal;
using test::FormPairs;
using test::ScriptedReply;
using K = ApiError::Kind;

// Users first..first+count-1, and the cursor when given.
std::string member_page(int first, int count, const char* cursor_json = nullptr) {
  std::string users;
  for (int i = 0; i < count; ++i) {
    users += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(first + i) + R"(,"name":"U)" +
             std::to_string(first + i) + "\"}";
  }
  std::string page = R"({"users":[)" + users + "]";
  // The cursor is inserted as raw JSON, so a text has to bring its own quotes. Without the key the
  // page is the last one.
  if (cursor_json) page += std::string(R"(,"nextCursor":)") + cursor_json;
  return page + "}";
}

// Gives each test a fake portal, a client connected to it and an empty cache file. Replies are
// scripted by method name before the call, and the recorded requests are inspected after it.
class LoadChatInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(portal.ok()) << portal.error();
    auto db = open_cache(dir / "cache.db");
    ASSERT_TRUE(db) << format_cache_error(db.error());
    cache.emplace(std::move(*db));
  }
  // The last value, 16, is the own user id, which is looked up in the chat's mute list.
  ChatInfoSession session() { return ChatInfoSession{fixture.client(), *cache, 16}; }
  // Makes the token endpoint refuse a refresh, so an expired access token can no longer be renewed
  // and the call ends with LoginRequired.
  void refuse_session() {
    portal.set_token_reply("refresh_token", ScriptedReply::json(400, R"({"error":"invalid_grant"})"));
  }
  void cache_chat(Chat chat) { ASSERT_TRUE(save_chats(*cache, std::span<const Chat>(&chat, 1))); }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& r : portal.requests()) {
      if (!r.rest_method.empty()) out.push_back(r.rest_method);  // token endpoint requests left out
    }
    return out;
  }

  // The order of these members matters: fixture is built from portal, and since destruction runs
  // backwards the cache is closed before its directory goes away.
  FakePortal portal{FakePortal::Scheme::Http};
  test::PortalClientFixture fixture{portal};
  test::TempDir dir{"qov-chat-info"};
  std::optional<CacheDb> cache;
};

TEST_F(LoadChatInfo, RequestsInOrderWithTheirExactFields) {
  portal.script("im.dialog.get", ScriptedReply::result(R"({"id":5,"owner":3,"type":"chat"})"));
  portal.script("im.v2.Chat.load", ScriptedReply::result(R"({"chat":{"id":5}})"));
  // Replies scripted for the same method are handed out in turn, so the first member request gets
  // the page with cursor c1 and the second the page without one.
  portal.script("im.v2.Chat.Member.tail", ScriptedReply::result(member_page(1, 2, R"("c1")")));
  portal.script("im.v2.Chat.Member.tail", ScriptedReply::result(member_page(3, 1)));
  auto load = load_chat_info(session(), "chat5", true);
  ASSERT_TRUE(load) << format_worker_error(load.error());
  EXPECT_EQ(methods(), (std::vector<std::string>{"im.dialog.get", "im.v2.Chat.load", "im.v2.Chat.Member.tail",
                                                 "im.v2.Chat.Member.tail"}));
  auto reqs = portal.requests();
  EXPECT_EQ(reqs[0].form, (FormPairs{{"DIALOG_ID", "chat5"}, {"auth", "test-access"}}));
  EXPECT_EQ(reqs[1].form, (FormPairs{{"dialogId", "chat5"}, {"messageLimit", "1"}, {"auth", "test-access"}}));
  EXPECT_EQ(reqs[2].form, (FormPairs{{"dialogId", "chat5"}, {"limit", "100"}, {"auth", "test-access"}}));
  // Only the second request carries a cursor, taken from the reply before it.
  EXPECT_EQ(reqs[3].form,
            (FormPairs{{"cursor", "c1"}, {"dialogId", "chat5"}, {"limit", "100"}, {"auth", "test-access"}}));
  EXPECT_EQ(load->members.size(), 3u);
  // The count is that of the members loaded, 2 and 1 over the two pages.
  EXPECT_EQ(load->info.member_count, 3u);
  EXPECT_FALSE(load->members_cursor);

  // Forgets the earlier requests, so index 0 below is the next call.
  portal.clear_requests();
  portal.script("im.dialog.get", ScriptedReply::result(R"({"name":"T"})"));
  auto info = get_dialog_info(fixture.client(), "15");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "T");
  // The reply names no dialog, so the id asked for is used.
  EXPECT_EQ(info->dialog_id, "15");
  EXPECT_EQ(portal.requests()[0].form, (FormPairs{{"DIALOG_ID", "15"}, {"auth", "test-access"}}));
}

TEST_F(LoadChatInfo, MemberPagingStopsAtItsLimitsWithTheNextCursor) {
  // Paging ends after five requests, at 500 members or at a page without a cursor. With 120 a
  // page, four pages hold 480, so a fifth is fetched and the 600 are cut to 500, with p5 kept.
  // With 450 and then 100, the 550 are also cut to 500, but the last page had no cursor and none
  // is returned. Five pages of ten stop at 50, although a sixth is waiting.
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::size_t members;
    std::optional<std::string> cursor;
    std::size_t requests;
  } cases[] = {
      {"five full pages",
       {member_page(1, 100, R"("p1")"), member_page(101, 100, R"("p2")"), member_page(201, 100, R"("p3")"),
        member_page(301, 100, R"("p4")"), member_page(401, 100, R"("p5")"), member_page(501, 100)},
       500,
       "p5",
       5},
      {"limit ignored, 120 a page",
       {member_page(1, 120, R"("p1")"), member_page(121, 120, R"("p2")"), member_page(241, 120, R"("p3")"),
        member_page(361, 120, R"("p4")"), member_page(481, 120, R"("p5")")},
       500,
       "p5",
       5},
      {"five pages of few members",
       {member_page(1, 10, R"("a")"), member_page(11, 10, R"("b")"), member_page(21, 10, R"("c")"),
        member_page(31, 10, R"("d")"), member_page(41, 10, R"("e")"), member_page(51, 10)},
       50,
       "e",
       5},
      {"450 then a last page of 100",
       {member_page(1, 150, R"("p1")"), member_page(151, 150, R"("p2")"), member_page(301, 150, R"("p3")"),
        member_page(451, 100)},
       500,
       std::nullopt,
       4},
      {"single page", {member_page(1, 3)}, 3, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    // Each row has a portal of its own, hiding the fixture's, because a page that was scripted but
    // never fetched would otherwise be served to the next row.
    FakePortal portal{FakePortal::Scheme::Http};
    ASSERT_TRUE(portal.ok()) << portal.error();
    test::PortalClientFixture fixture{portal};
    for (const auto& p : c.pages) portal.script("im.v2.Chat.Member.tail", ScriptedReply::result(p));
    auto r = fetch_chat_members(fixture.client(), "chat5");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->members.size(), c.members) << c.name;
    EXPECT_EQ(r->next_cursor, c.cursor) << c.name;
    EXPECT_EQ(r->members.front().user_id, 1) << c.name;
    // The ids run from 1 without gaps, so the last id equals the count only if the surplus is cut
    // from the end.
    EXPECT_EQ(r->members.back().user_id, static_cast<std::int64_t>(c.members)) << c.name;
    EXPECT_EQ(portal.requests_for("im.v2.Chat.Member.tail").size(), c.requests) << c.name;
  }
}

TEST_F(LoadChatInfo, IncompleteMemberListKeepsTheFifthCursorAndCountsTheMembersHeld) {
  portal.script("im.dialog.get", ScriptedReply::result(R"({"id":5})"));
  portal.script("im.v2.Chat.load", ScriptedReply::result(R"({"chat":{"id":5}})"));
  // Six pages are ready, but the fifth already brings the total to 500, so the cursor p6 must
  // never be seen.
  for (int i = 0; i < 6; ++i) {
    std::string cursor = "\"p" + std::to_string(i + 1) + "\"";
    portal.script("im.v2.Chat.Member.tail",
                  ScriptedReply::result(member_page(i * 100 + 1, 100, cursor.c_str())));
  }
  auto load = load_chat_info(session(), "chat5", true);
  ASSERT_TRUE(load) << format_worker_error(load.error());
  EXPECT_EQ(load->members.size(), 500u);
  // This is the number of members held, not the size of the whole group, which the remaining
  // cursor shows to be larger.
  EXPECT_EQ(load->info.member_count, 500u);
  EXPECT_EQ(load->members_cursor, "p5");
  EXPECT_EQ(portal.requests_for("im.v2.Chat.Member.tail").size(), 5u);
  // Reaching the limit is not a failure, so the fallback to the user list stays unused.
  EXPECT_EQ(portal.requests_for("im.dialog.users.list").size(), 0u);
}

TEST_F(LoadChatInfo, EachMemberPageAsksWithThePreviousPagesCursor) {
  for (int i = 0; i < 6; ++i) {
    std::string cursor = "\"k" + std::to_string(i + 1) + "\"";
    portal.script("im.v2.Chat.Member.tail",
                  ScriptedReply::result(member_page(i * 50 + 1, 50, cursor.c_str())));
  }
  auto r = fetch_chat_members(fixture.client(), "chat5");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->members.size(), 250u);
  EXPECT_EQ(r->next_cursor, "k5");
  auto reqs = portal.requests_for("im.v2.Chat.Member.tail");
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].form_value("cursor"), std::nullopt);
  // Request i sends the cursor of the page before it: reqs[1] carries k1 from the first reply, and
  // reqs[4] carries k4.
  for (std::size_t i = 1; i < reqs.size(); ++i)
    EXPECT_EQ(reqs[i].form_value("cursor"), "k" + std::to_string(i));
}

TEST_F(LoadChatInfo, NumericCursorIsSentBackAsTextAndRepeatedUsersKeepTheirFirstPlace) {
  // User 7 is on both pages. The entry from the first page keeps its place and name, so the four
  // entries give three members.
  portal.script(
      "im.v2.Chat.Member.tail",
      ScriptedReply::result(R"({"users":[{"id":7,"name":"First"},{"id":8,"name":"B"}],"nextCursor":12345})"));
  portal.script("im.v2.Chat.Member.tail",
                ScriptedReply::result(R"({"users":[{"id":9,"name":"C"},{"id":7,"name":"Again"}]})"));
  auto r = fetch_chat_members(fixture.client(), "chat5");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->members.size(), 3u);
  EXPECT_EQ(r->members[0].name, "First");
  EXPECT_EQ(r->members[1].user_id, 8);
  EXPECT_EQ(r->members[2].user_id, 9);
  EXPECT_FALSE(r->next_cursor);
  EXPECT_EQ(portal.requests_for("im.v2.Chat.Member.tail")[1].form_value("cursor"), "12345");
}

TEST_F(LoadChatInfo, FailingMemberPageDropsTheMembersGathered) {
  portal.script("im.v2.Chat.Member.tail", ScriptedReply::result(member_page(1, 100, R"("p1")")));
  portal.script("im.v2.Chat.Member.tail", ScriptedReply::error("ACCESS_DENIED", "x"));
  auto r = fetch_chat_members(fixture.client(), "chat5");
  // The error of the second page is returned without the 100 members of the first.
  // fetch_chat_members does not try another method itself; load_chat_info does that.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::portal("ACCESS_DENIED", "x"));
}

TEST_F(LoadChatInfo, MemberTailServerErrorFallsBackToTheUserListWithTheOwnerMarked) {
  portal.script("im.dialog.get", ScriptedReply::result(R"({"id":5,"owner":3})"));
  portal.script("im.v2.Chat.load", ScriptedReply::result(R"({"chat":{"id":5}})"));
  // This reply is given to each call of the method, unlike a scripted one, so the retries fail as
  // well.
  portal.set_method_reply("im.v2.Chat.Member.tail", ScriptedReply::json(500, "{}"));
  portal.script(
      "im.dialog.users.list",
      ScriptedReply::result(R"([{"id":3,"name":"Owner"},{"id":2,"name":"A"},{"id":4,"name":"C"}])"));
  auto load = load_chat_info(session(), "chat5", true);
  ASSERT_TRUE(load) << format_worker_error(load.error());
  ASSERT_EQ(load->members.size(), 3u);
  // The user list has no roles. The owner is found by comparing with id 3 from the dialog reply,
  // and the others become members.
  EXPECT_EQ(load->members[0], (ChatMember{3, "Owner", "owner", false, "", "", ""}));
  EXPECT_EQ(load->members[1], (ChatMember{2, "A", "member", false, "", "", ""}));
  EXPECT_EQ(load->members[2], (ChatMember{4, "C", "member", false, "", "", ""}));
  EXPECT_EQ(load->info.member_count, 3u);
  EXPECT_FALSE(load->members_cursor);
  EXPECT_EQ(portal.requests_for("im.v2.Chat.Member.tail").size(), 3u);  // the core's two retries
  auto list = portal.requests_for("im.dialog.users.list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].form, (FormPairs{{"DIALOG_ID", "chat5"}, {"auth", "test-access"}}));
}

TEST_F(LoadChatInfo, UserListFailureAfterTheFallbackFailsTheLoad) {
  portal.script("im.dialog.get", ScriptedReply::result(R"({"id":5})"));
  portal.script("im.v2.Chat.load", ScriptedReply::result(R"({"chat":{"id":5}})"));
  // A method unknown to the portal leads to the fallback too, not just a server error.
  portal.script("im.v2.Chat.Member.tail", ScriptedReply::error("ERROR_METHOD_NOT_FOUND", ""));
  portal.script("im.dialog.users.list", ScriptedReply::error("ACCESS_DENIED", "no"));
  auto load = load_chat_info(session(), "chat5", true);
  ASSERT_FALSE(load);
  ASSERT_TRUE(load.error().as_api());
  // When both ways fail, the caller sees the error of the fallback, not the one that led to it.
  EXPECT_EQ(*load.error().as_api(), ApiError::portal("ACCESS_DENIED", "no"));
}

TEST_F(LoadChatInfo, LoginRequiredNeverFallsBack) {
  // The calls end with the failing method in each row: once a new sign-in is needed, neither the
  // tolerance for a failed chat load nor the user list fallback applies.
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
  } cases[] = {
      {"im.dialog.get", {"im.dialog.get"}},
      {"im.v2.Chat.load", {"im.dialog.get", "im.v2.Chat.load"}},
      {"im.v2.Chat.Member.tail", {"im.dialog.get", "im.v2.Chat.load", "im.v2.Chat.Member.tail"}},
  };
  for (const auto& c : cases) {
    // Each row gets a new client, so it does not begin with the session that the row before has
    // lost.
    test::PortalClientFixture own{portal};
    portal.clear_requests();
    refuse_session();
    // Answers the methods that are not scripted, so only the one under test fails.
    portal.set_default_reply(ScriptedReply::result(R"({"id":5})"));
    // The expired token makes the client try a refresh, which refuse_session has set to fail, and
    // so the result is LoginRequired and not a portal error.
    portal.script(c.failing, ScriptedReply::error("EXPIRED_TOKEN", ""));
    auto load = load_chat_info(ChatInfoSession{own.client(), *cache, 16}, "chat5", true);
    ASSERT_FALSE(load) << c.failing;
    ASSERT_TRUE(load.error().as_api()) << c.failing;
    EXPECT_EQ(load.error().as_api()->kind, K::LoginRequired) << c.failing;
    EXPECT_EQ(methods(), c.calls) << c.failing;
  }
}

TEST_F(LoadChatInfo, ChatLoadFailureIsLoggedAndCostsOnlyItsOwnFields) {
  // The cached chat supplies what the failed chat reply and the bare dialog reply lack: title,
  // chat id and the muted and pinned flags.
  Chat cached;
  cached.dialog_id = "chat5";
  cached.chat_id = 5;
  cached.title = "Cached title";
  cached.muted = true;
  cached.pinned = true;
  cache_chat(cached);
  portal.script("im.dialog.get", ScriptedReply::result(R"({"role":"member"})"));
  portal.script("im.v2.Chat.load", ScriptedReply::error("CHAT_NOT_FOUND", "gone"));
  // The level has to let warnings through, as the message checked below is read from stderr.
  log::init("warn");
  ::testing::internal::CaptureStderr();
  auto load = load_chat_info(session(), "chat5", false);
  // Capturing ends before the first ASSERT, since that returns from the test on failure and would
  // leave stderr captured.
  const std::string log_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(load) << format_worker_error(load.error());
  EXPECT_NE(log_text.find("im.v2.Chat.load(chat5): Telvara: CHAT_NOT_FOUND: gone"), std::string::npos)
      << log_text;
  EXPECT_EQ(load->info.title, "Cached title");
  EXPECT_EQ(load->info.chat_id, 5);
  EXPECT_TRUE(load->info.muted);
  EXPECT_TRUE(load->info.pinned);
  EXPECT_FALSE(load->info.presence);
  EXPECT_EQ(load->info.guest_count, 0u);
  // The last argument of the load was false, so no members are requested and the count stays 0.
  EXPECT_TRUE(load->members.empty());
  EXPECT_EQ(load->info.member_count, 0u);
  EXPECT_EQ(portal.requests_for("im.v2.Chat.Member.tail").size(), 0u);
}

TEST_F(LoadChatInfo, MemberFallbackIsLogged) {
  portal.script("im.dialog.get", ScriptedReply::result(R"({"id":5})"));
  portal.script("im.v2.Chat.load", ScriptedReply::result(R"({"chat":{"id":5}})"));
  portal.script("im.v2.Chat.Member.tail", ScriptedReply::error("ERROR_METHOD_NOT_FOUND", "no"));
  // An empty user list is a valid answer, so the load succeeds without members.
  portal.script("im.dialog.users.list", ScriptedReply::result("[]"));
  log::init("warn");
  ::testing::internal::CaptureStderr();
  auto load = load_chat_info(session(), "chat5", true);
  const std::string log_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(load);
  // The log line has to name the error that caused the fallback, because a load that succeeds no
  // longer carries it.
  EXPECT_NE(log_text.find(
                "Member.tail(chat5) недоступен (Telvara: ERROR_METHOD_NOT_FOUND: no); fallback users.list"),
            std::string::npos)
      << log_text;
}

TEST_F(LoadChatInfo, DialogMissingFromCacheAndRepliesGetsThePlaceholderTitle) {
  // Both replies are empty and no chat is cached, so only the dialog id passed in is left to build
  // from.
  portal.script("im.dialog.get", ScriptedReply::result("{}"));
  portal.script("im.v2.Chat.load", ScriptedReply::result("{}"));
  auto load = load_chat_info(session(), "chat5", false);
  ASSERT_TRUE(load);
  EXPECT_EQ(load->info.title, "Диалог chat5");
  EXPECT_EQ(load->info.dialog_id, "chat5");
  EXPECT_EQ(load->info.chat_id, 0);
}

TEST_F(LoadChatInfo, MuteListOfTheChatReplyUsesTheOwnUserId) {
  Chat cached;
  cached.dialog_id = "chat5";
  cached.muted = false;
  cache_chat(cached);
  portal.script("im.dialog.get", ScriptedReply::result("{}"));
  // 16 is the user id given by session(), so the list mutes the chat although the cached flag says
  // otherwise.
  portal.script("im.v2.Chat.load", ScriptedReply::result(R"({"chat":{"muteList":[15,16]}})"));
  auto load = load_chat_info(session(), "chat5", false);
  ASSERT_TRUE(load);
  EXPECT_TRUE(load->info.muted);
}

TEST_F(LoadChatInfo, CacheFailureEndsTheLoadBeforeAnyPortalCall) {
  // Foreign keys are switched off first so that rows in other tables that refer to chats cannot
  // block the drop.
  ASSERT_TRUE(cache->conn().execute_batch("PRAGMA foreign_keys=OFF; DROP TABLE chats;"));
  auto load = load_chat_info(session(), "chat5", true);
  ASSERT_FALSE(load);
  EXPECT_TRUE(load.error().as_cache());
  // The cached chat is read before the first request, so a broken cache costs no portal call.
  EXPECT_EQ(portal.request_count(), 0u);
}

TEST_F(LoadChatInfo, DialogGetFailureEndsTheLoad) {
  // The dialog reply is required, in contrast to im.v2.Chat.load, whose failure is only logged.
  // The load stops here with the portal's error, and no further method is called.
  portal.script("im.dialog.get", ScriptedReply::error("DIALOG_NOT_FOUND", ""));
  auto load = load_chat_info(session(), "chat5", true);
  ASSERT_FALSE(load);
  ASSERT_TRUE(load.error().as_api());
  EXPECT_EQ(*load.error().as_api(), ApiError::portal("DIALOG_NOT_FOUND", ""));
  EXPECT_EQ(methods(), std::vector<std::string>{"im.dialog.get"});
}

}  // namespace
}  // namespace qov
