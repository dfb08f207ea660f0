// The chat information panel's commands: loading with members, member search, member changes and
// the description, each checked again against the worker's own member context.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/worker_harness.hpp"

namespace qov::test {
namespace {

using Names = std::vector<std::string>;

constexpr std::int64_t kOwn = WorkerHarness::kUserId;
// The number in the id matters: the portal calls and SaveDescription use the plain chat number 10,
// and group_json() returns the same one.
constexpr std::string_view kDialog = "chat10";

// "im.dialog.get" of group 10 owned by the signed-in user.
std::string group_json(std::string_view description = "старое", std::string_view can_post = "member") {
  // canPost "none" makes the chat read-only even for its owner, while "member" leaves it writable.
  // The name "Команда" is what a removal has to repeat as its confirmation.
  return nlohmann::json{{"id", 10},
                        {"dialog_id", kDialog},
                        {"type", "chat"},
                        {"name", "Команда"},
                        {"owner", kOwn},
                        {"role", "owner"},
                        {"description", description},
                        {"permissions",
                         {{"canPost", can_post},
                          {"manageUi", "owner"},
                          {"manageUsersAdd", "member"},
                          {"manageUsersDelete", "manager"}}}}
      .dump();
}

std::string members_json() {
  // Users and roles are two lists joined by user id. nlohmann makes an object of a brace list when
  // each element is a two-item list starting with a string, so "users" and "relations" become
  // arrays of objects. Ids 6 and 8 are absent and can be added.
  return nlohmann::json{
      {"users", {nlohmann::json::parse(user_json(kOwn, "Я")), nlohmann::json::parse(user_json(5, "Анна"))}},
      {"relations", {{{"userId", kOwn}, {"role", "owner"}}, {{"userId", 5}, {"role", "member"}}}}}
      .dump();
}

// Opens group 10 directly in the worker's state, without its members, so a test that needs the
// member context calls load() first. Replies meant for a later read-back are replaced after
// load().
struct ChatInfoCommands : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.portal.ok());
    h.script_user();
    h.quiet_portal();
    h.portal.set_method_reply("im.dialog.get", ScriptedReply::result(group_json()));
    h.portal.set_method_reply("im.v2.Chat.Member.tail", ScriptedReply::result(members_json()));
    h.start(h.tokens());
    h.sync();
    h.state().open_dialog = std::string(kDialog);
    // The same generation goes into the state and into g, which the command builders copy; a
    // command with another value counts as belonging to a dialog already left.
    g = h.state().open_generation = h.generation.bump();
    h.events();
    h.media->take();
  }
  // LoadChatInfo of the open group; the test fails unless it loaded.
  void load() {
    h.dispatch(cmd::LoadChatInfo{std::string(kDialog)});
    auto loaded = events_of<ev::ChatInfoLoaded>(h.events());
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_FALSE(loaded[0].error) << *loaded[0].error;
    h.portal.clear_requests();
    h.media->take();
  }
  cmd::UpdateMembers add(std::uint64_t request_id, std::vector<MemberRef> members = {{"Борис", 6}}) {
    return {std::string(kDialog), std::move(members), "", request_id, g, false};
  }
  cmd::SaveDescription describe(std::uint64_t request_id, std::string text) {
    return {std::string(kDialog), std::move(text), request_id, g, 10};
  }
  WorkerHarness h;
  std::uint64_t g = 0;
};

TEST_F(ChatInfoCommands, LoadTakesTheMembersAsTheRuleContextAndAReadOnlyChatCancelsTheRecording) {
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::result(group_json("старое", "none")));
  h.state().member_context.last_update_request = 9;
  h.dispatch(cmd::LoadChatInfo{std::string(kDialog)});
  auto loaded = events_of<ev::ChatInfoLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].dialog_id, kDialog);
  EXPECT_EQ(loaded[0].members.size(), 2u);
  EXPECT_TRUE(loaded[0].info.read_only);
  // A reference, so the checks after the second load below read the context as that load left it.
  const MemberContext& c = h.state().member_context;
  EXPECT_TRUE(c.loaded && c.complete);
  EXPECT_EQ(c.members.size(), 2u);
  EXPECT_EQ(c.last_update_request, 9u) << "a load never lowers the accepted request id";
  EXPECT_TRUE(h.state().read_only);
  EXPECT_EQ(h.media->take(), (Names{"recorder.cancel"}));

  // The failed load posts an empty ChatInfo with the error, while the worker keeps the old
  // information and clears the loaded and complete flags.
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::error("ACCESS_DENIED", "нет"));
  h.dispatch(cmd::LoadChatInfo{std::string(kDialog)});
  loaded = events_of<ev::ChatInfoLoaded>(h.events());
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0].error);
  EXPECT_EQ(loaded[0].info, ChatInfo{});
  EXPECT_TRUE(c.info) << "a failed load keeps the information but no longer vouches for it";
  EXPECT_FALSE(c.loaded || c.complete);

  h.dispatch(cmd::LoadChatInfo{"chat11"});
  EXPECT_TRUE(h.events().empty()) << "only the open dialog is loaded";
}

TEST_F(ChatInfoCommands, RepeatedOrZeroRequestIdIsRefusedWithoutAPortalCall) {
  load();
  h.portal.set_method_reply("im.v2.Chat.addUsers", ScriptedReply::result("true"));
  h.dispatch(add(1));
  auto changed = events_of<ev::MembersChanged>(h.events());
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0].success);
  EXPECT_EQ(changed[0].notice, "Участники добавлены (история не раскрыта)");
  EXPECT_FALSE(changed[0].refresh_note);
  auto calls = h.portal.requests_for("im.v2.Chat.addUsers");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].form_value("chatId"), "10");
  EXPECT_EQ(calls[0].form_value("userIds[0]"), "6");
  EXPECT_EQ(calls[0].form_value("hideHistory"), "Y");

  // Id 1 was accepted above, and 0 is not greater than it. User 8 isn't a member yet, so nothing
  // but the id can cause the refusal.
  for (std::uint64_t id : {1u, 0u}) {
    h.dispatch(add(id, {{"Вера", 8}}));
    changed = events_of<ev::MembersChanged>(h.events());
    ASSERT_EQ(changed.size(), 1u) << id;
    EXPECT_EQ(changed[0].error, "Операция уже выполнена или выполняется");
    EXPECT_EQ(changed[0].request_id, id);
    EXPECT_FALSE(changed[0].success);
  }
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.addUsers").size(), 1u);

  // Descriptions keep their own last id: 1 is accepted here although the member change used it.
  // All three are sent before the events are read, so the results come in order and one update
  // call is expected.
  h.dispatch(describe(1, "новое"));
  h.dispatch(describe(1, "новое ещё раз"));
  h.dispatch(describe(0, "и ещё"));
  auto saved = events_of<ev::DescriptionSaved>(h.events());
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1].error, "Операция уже выполнена или выполняется");
  EXPECT_EQ(saved[2].error, "Операция уже выполнена или выполняется");
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.update").size(), 1u);
}

TEST_F(ChatInfoCommands, RemovalOfTwoMembersAndRuleRefusalsNeverReachThePortal) {
  load();
  // Ids rise from 1 to 4 so that no case fails as a repeat. In turn: two people in one removal, a
  // confirmed name that differs from the current "Команда", an addition of a member, and a change
  // to the user's own membership.
  struct Case {
    cmd::UpdateMembers command;
    const char* error;
  } cases[] = {
      {{std::string(kDialog), {{"Анна", 5}, {"Борис", 6}}, "Команда", 1, g, true}, "Некорректный участник"},
      {{std::string(kDialog), {{"Анна", 5}}, "Старое имя", 2, g, true},
       "Состав или название группы изменились; подтвердите действие заново"},
      {{std::string(kDialog), {{"Анна", 5}}, "Команда", 3, g, false}, "Пользователь уже в группе"},
      {{std::string(kDialog), {{"Я", kOwn}}, "Команда", 4, g, true}, "Нельзя добавить или исключить себя"},
  };
  for (const Case& c : cases) {
    h.dispatch(c.command);
    auto changed = events_of<ev::MembersChanged>(h.events());
    ASSERT_EQ(changed.size(), 1u) << c.error;
    EXPECT_EQ(changed[0].error, c.error);
    EXPECT_EQ(changed[0].remove, c.command.remove);
  }
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.deleteUser").empty());
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.addUsers").empty());

  h.portal.set_method_reply("im.v2.Chat.deleteUser", ScriptedReply::result("true"));
  // Spaces around the member's name and the group's name don't count in the comparison, so this
  // removal is accepted.
  h.dispatch(cmd::UpdateMembers{std::string(kDialog), {{" Анна ", 5}}, " Команда", 5, g, true});
  auto changed = events_of<ev::MembersChanged>(h.events());
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].notice, "Участник исключён");
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.deleteUser").size(), 1u);
}

TEST_F(ChatInfoCommands, CommandsOfAnotherGenerationOrDialogAreDroppedOrRefused) {
  load();
  // g + 7 marks commands from another opening of the dialog: they are dropped without an answer.
  h.dispatch(cmd::UpdateMembers{std::string(kDialog), {{"Борис", 6}}, "", 1, g + 7, false});
  h.dispatch(cmd::SearchMembers{std::string(kDialog), "бо", g + 7, 1});
  EXPECT_TRUE(h.events().empty());
  // Here the generation fits, but the member context belongs to another chat, so the command is
  // answered with an error instead of being dropped.
  h.state().member_context.info->dialog_id = "chat11";
  h.dispatch(add(2));
  EXPECT_EQ(events_of<ev::MembersChanged>(h.events())[0].error, "Чат уже не открыт");
}

TEST_F(ChatInfoCommands, OneCharacterQueryIsRefusedWithoutASearch) {
  load();
  // The query is trimmed before it is counted, and characters are counted, not bytes: "ж" is two
  // bytes in UTF-8 but still too short. The reply carries the trimmed query.
  h.dispatch(cmd::SearchMembers{std::string(kDialog), " ж ", g, 4});
  auto results = events_of<ev::MemberSearchResults>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0],
            (ev::MemberSearchResults{std::string(kDialog), "ж", {}, "Введите минимум 2 символа", g, 4}));
  EXPECT_TRUE(h.portal.requests_for("im.search.user.list").empty());

  h.portal.script("im.search.user.list", ScriptedReply::result("[" + user_json(6, "Борис") + "]"));
  h.dispatch(cmd::SearchMembers{std::string(kDialog), " бо ", g, 5});
  results = events_of<ev::MemberSearchResults>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].query, "бо");
  ASSERT_EQ(results[0].users.size(), 1u);
  EXPECT_EQ(results[0].request_id, 5u);
}

TEST_F(ChatInfoCommands, SearchBeforeTheMembersLoadedIsRefusedWithTheRuleText) {
  // The information is filled in by hand but the loaded flag stays unset, so the missing member
  // list is left as the reason to refuse.
  h.state().member_context.info = ChatInfo{};
  h.state().member_context.info->dialog_id = std::string(kDialog);
  h.state().member_context.info->chat_id = 10;
  h.state().member_context.info->kind = h.state().member_context.info->portal_type = "chat";
  h.state().member_context.info->read_only = false;
  h.dispatch(cmd::SearchMembers{std::string(kDialog), " бо ", g, 1});
  auto results = events_of<ev::MemberSearchResults>(h.events());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, "Список участников не загружен");
  EXPECT_EQ(results[0].query, " бо ") << "a refusal echoes the query as received";
}

TEST_F(ChatInfoCommands, AdditionWhoseReadBackFailsIsStillDoneButFurtherChangesWaitForALoad) {
  load();
  h.portal.set_method_reply("im.v2.Chat.addUsers", ScriptedReply::result("true"));
  // Set after load(), so the addition works and the reading back of the chat after it fails. The
  // two outcomes are reported apart: success for the change, refresh_note for the failed read.
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::error("INTERNAL", "сбой"));
  h.dispatch(add(1));
  auto events = h.events();
  EXPECT_FALSE(find_event<ev::ChatInfoLoaded>(events));
  auto changed = events_of<ev::MembersChanged>(events);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0].success);
  EXPECT_EQ(changed[0].notice, "Участники добавлены (история не раскрыта)");
  ASSERT_TRUE(changed[0].refresh_note);
  EXPECT_TRUE(changed[0].refresh_note->starts_with("список участников не обновлён: "))
      << *changed[0].refresh_note;

  h.dispatch(add(2, {{"Вера", 8}}));
  EXPECT_EQ(events_of<ev::MembersChanged>(h.events())[0].error, "Список участников не загружен");
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.addUsers").size(), 1u);
}

TEST_F(ChatInfoCommands, ReadBackAfterAChangeTakesTheNewInformationWithoutCancellingTheRecording) {
  load();
  h.portal.set_method_reply("im.v2.Chat.addUsers", ScriptedReply::result("true"));
  // The same reply makes LoadChatInfo cancel the recording. After a change the worker takes over
  // read_only but leaves the media alone, and the new information is posted before the result.
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::result(group_json("старое", "none")));
  h.dispatch(add(1));
  EXPECT_EQ(event_names(h.events()), (Names{"ChatInfoLoaded", "MembersChanged"}));
  EXPECT_TRUE(h.state().read_only);
  EXPECT_TRUE(h.media->take().empty());
}

TEST_F(ChatInfoCommands, EmptyDescriptionConfirmedEmptyIsReportedAsCleared) {
  load();
  h.portal.set_method_reply("im.v2.Chat.update", ScriptedReply::result("true"));
  // Success is decided by what the portal returns afterwards, not by the update reply: "" was sent
  // and "" comes back, so an empty text is a confirmed value and not a missing one.
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::result(group_json("")));
  h.dispatch(describe(1, ""));
  auto events = h.events();
  EXPECT_EQ(event_names(events), (Names{"ChatInfoLoaded", "DescriptionSaved"}));
  EXPECT_EQ(events_of<ev::DescriptionSaved>(events)[0],
            (ev::DescriptionSaved{std::string(kDialog), "Описание очищено", std::nullopt, "", 1, g, true}));
  auto update = h.portal.requests_for("im.v2.Chat.update");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].form_value("id"), "10");
}

TEST_F(ChatInfoCommands, DescriptionThePortalTrimmedIsNotConfirmed) {
  load();
  h.portal.set_method_reply("im.v2.Chat.update", ScriptedReply::result("true"));
  // The text sent and the text read back are compared exactly. " новое " differs from "новое" by
  // its spaces, so the save counts as failed, although the portal accepted the update.
  h.portal.set_method_reply("im.dialog.get", ScriptedReply::result(group_json("новое")));
  h.dispatch(describe(1, " новое "));
  auto saved = events_of<ev::DescriptionSaved>(h.events());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved[0].success);
  EXPECT_EQ(saved[0].error, "Описание не подтвердилось после сохранения (сервер вернул «новое»)");
  EXPECT_EQ(h.portal.requests_for("im.v2.Chat.update")[0].form_value("fields[description]"), " новое ")
      << "the text is sent untrimmed";

  h.dispatch(describe(2, "новое"));
  saved = events_of<ev::DescriptionSaved>(h.events());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].notice, "Описание сохранено");
  EXPECT_EQ(saved[0].description, "новое");
}

TEST_F(ChatInfoCommands, DescriptionOfAnUnconfirmedOrForeignChatIsRefused) {
  h.dispatch(describe(1, "x"));
  EXPECT_EQ(events_of<ev::DescriptionSaved>(h.events())[0].error, "Информация о чате ещё не подтверждена");
  load();
  // The dialog and generation match, and the chat number 11 against 10 is enough to refuse.
  h.dispatch(cmd::SaveDescription{std::string(kDialog), "x", 2, g, 11});
  EXPECT_EQ(events_of<ev::DescriptionSaved>(h.events())[0].error, "Чат уже не открыт");
  h.state().lock_mode = true;
  h.dispatch(describe(3, "x"));
  EXPECT_EQ(events_of<ev::DescriptionSaved>(h.events())[0].error, "Режим --lock-dialog: описание недоступно");
  EXPECT_TRUE(h.portal.requests_for("im.v2.Chat.update").empty());
}

TEST_F(ChatInfoCommands, SaveOvertakenByADialogSwitchPostsNothingButAnExpiredReadBackStillEndsTheSession) {
  load();
  // The hook runs while the worker is waiting for the update reply, so the switch happens in the
  // middle of the command. The command must look at the generation again after the call and then
  // post nothing.
  h.on_call(
      "im.v2.Chat.update", [&] { h.generation.bump(); }, ScriptedReply::result("true"));
  h.dispatch(describe(1, "новое"));
  auto events = h.events();
  EXPECT_FALSE(find_event<ev::DescriptionSaved>(events));
  EXPECT_FALSE(find_event<ev::ChatInfoLoaded>(events));
  EXPECT_TRUE(h.portal.requests_for("im.dialog.get").empty()) << "no read-back for a dialog left";

  // The worker's state and g both take the new generation, or the next command would be dropped as
  // stale.
  h.state().open_generation = h.generation.current();
  g = h.state().open_generation;
  // Now the switch falls in the read-back. The token is expired and its refresh is refused too,
  // which ends the session; that concerns the whole worker, so it is reported although the
  // dialog's own result is dropped.
  h.on_call(
      "im.dialog.get", [&] { h.generation.bump(); }, ScriptedReply::error("EXPIRED_TOKEN", "expired", 401));
  h.portal.set_token_reply("refresh_token", ScriptedReply::json(400, R"({"error":"invalid_grant"})"));
  h.portal.set_method_reply("im.v2.Chat.update", ScriptedReply::result("true"));
  h.dispatch(describe(2, "новое"));
  events = h.events();
  EXPECT_FALSE(find_event<ev::DescriptionSaved>(events));
  EXPECT_TRUE(find_event<ev::SessionExpired>(events));
  EXPECT_FALSE(h.state().session);
}

}  // namespace
}  // namespace qov::test
