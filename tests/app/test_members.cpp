/*
 * Exercises the group member editor: searching for people, selecting and adding them, and removing
 * a member after a confirmation. Searches and updates leave as commands with a generation and a
 * request id, and an answer must match these and its dialog to have an effect. Only one update may
 * be in flight, and a removal also depends on the group title and member name still being those
 * that were asked about. The harness opens group chat5 first, because the editor refuses to work
 * without complete group information.
 */
#include <gtest/gtest.h>

#include "app/members.hpp"
#include "chat_fixture.hpp"

namespace qov {
namespace {

using testing::ChatHarness;
using testing::group_info;
using testing::group_members;
using testing::make_user;
using testing::member;

struct MembersHarness : ChatHarness {
  MembersHarness() { open_group(); }
  // Adding mode with "Ге" searched and Геннадий (12) found.
  void search_found() {
    step(msg::MembersAddStart{});
    step(msg::MembersSearchChanged{" Ге "});
    // The answer copies the query, generation and request id from the command just sent, since the
    // editor drops results that do not match its current search.
    const auto s = commands->of<cmd::SearchMembers>().back();
    event(ev::MemberSearchResults{"chat5",
                                  s.query,
                                  {make_user(12, "Геннадий"), make_user(8, "Борис")},
                                  std::nullopt,
                                  s.generation,
                                  s.request_id});
  }
};

TEST(MemberEditor, AddingSearchesSelectsAndSendsOneUpdate) {
  MembersHarness h;
  h.search_found();
  const auto s = h.commands->of<cmd::SearchMembers>().back();
  EXPECT_EQ(s.query, "Ге");
  EXPECT_EQ(s.dialog_id, "chat5");
  ASSERT_EQ(h.app->member_editor.candidates.size(), 2u);
  // Both people are offered, but only 12 can be selected. The selection therefore has 1 entry, and
  // the update below names just Геннадий.
  h.step(msg::MembersToggleCandidate{12});
  h.step(msg::MembersToggleCandidate{8});  // already a member: not selectable
  ASSERT_EQ(h.app->member_editor.selection.size(), 1u);
  // An old error is planted to show that a confirmed add clears it.
  h.app->error_line = "старое";
  h.step(msg::MembersAddConfirm{});
  const auto u = h.commands->of<cmd::UpdateMembers>();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].members, (std::vector<MemberRef>{{"Геннадий", 12}}));
  EXPECT_FALSE(u[0].remove);
  EXPECT_EQ(u[0].request_id, 1u);
  EXPECT_FALSE(h.app->error_line);
  // Adding mode ends when the command is sent, not when its answer comes.
  EXPECT_FALSE(h.app->member_editor.adding);
  // While it is in flight every other change is refused.
  h.step(msg::MembersAddStart{});
  EXPECT_EQ(h.app->error_line, "Операция уже выполняется");
  // The last two flags say that this was not a removal and that the change succeeded. The id and
  // generation come from the command, otherwise in_flight would stay set.
  h.event(ev::MembersChanged{"chat5", "Участники добавлены", std::nullopt, std::nullopt, u[0].request_id,
                             u[0].generation, false, true});
  EXPECT_FALSE(h.app->member_editor.in_flight);
  EXPECT_EQ(h.app->info_line, "Участники добавлены");
  EXPECT_FALSE(h.app->member_editor.error);
}

TEST(MemberEditor, OneCharacterSendsNothingAndOlderResultsAreIgnored) {
  MembersHarness h;
  h.search_found();
  const auto first = h.commands->of<cmd::SearchMembers>().back();
  h.commands->clear();
  // One character after trimming is too short. It must also empty the candidates, or people found
  // for "Ге" would stay selectable under another text.
  h.step(msg::MembersSearchChanged{" Г "});
  EXPECT_TRUE(h.app->member_editor.candidates.empty());
  EXPECT_FALSE(h.app->member_editor.searching);
  EXPECT_EQ(h.commands->count<cmd::SearchMembers>(), 0u);
  h.step(msg::MembersSearchChanged{"Гена"});
  // This is the late answer to "Ге". Taking it would fill the list with people for the wrong query
  // and stop the wait for "Гена".
  h.event(ev::MemberSearchResults{
      "chat5", first.query, {make_user(12, "Геннадий")}, std::nullopt, first.generation, first.request_id});
  EXPECT_TRUE(h.app->member_editor.candidates.empty());
  EXPECT_TRUE(h.app->member_editor.searching);
  const auto s = h.commands->of<cmd::SearchMembers>().back();
  // The failure belongs to the current search, so it does reach the user, with a prefix that tells
  // which action failed.
  h.event(
      ev::MemberSearchResults{"chat5", s.query, {}, std::string("нет связи"), s.generation, s.request_id});
  EXPECT_EQ(h.app->error_line, "Поиск участников: нет связи");
}

TEST(MemberEditor, RemovalIsConfirmedOnlyWhileTitleAndNameAreUnchanged) {
  MembersHarness h;
  h.step(msg::MembersAskRemove{9});
  ASSERT_TRUE(h.app->member_editor.pending_removal);
  // The group was renamed before the confirmation.
  h.load_info(group_info("Другая команда"), group_members());
  EXPECT_FALSE(h.app->member_editor.pending_removal);
  EXPECT_EQ(h.app->error_line, "Состав или название группы изменились; подтвердите действие заново");
  h.step(msg::MembersRemoveConfirm{});
  EXPECT_EQ(h.app->error_line, "Нет подтверждения исключения");

  h.step(msg::MembersAskRemove{9});
  auto renamed = group_members();
  renamed[2].name = "Вера Петровна";
  // The list is written directly, without a load event, so the pending question survives. The
  // change must then be caught by the comparison made on confirmation.
  h.app->members = renamed;  // the member's name changed under the question
  h.step(msg::MembersRemoveConfirm{});
  EXPECT_EQ(h.app->error_line, "Состав или название группы изменились; подтвердите действие заново");
  EXPECT_EQ(h.commands->count<cmd::UpdateMembers>(), 0u);

  h.app->members = group_members();
  h.step(msg::MembersAskRemove{9});
  h.step(msg::MembersRemoveConfirm{});
  const auto u = h.commands->of<cmd::UpdateMembers>();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].members, (std::vector<MemberRef>{{"Вера", 9}}));
  // The title loaded earlier in this test is still in force. The command carries the title that
  // was current when the question was asked.
  EXPECT_EQ(u[0].title, "Другая команда");
  EXPECT_TRUE(u[0].remove);
}

TEST(MemberEditor, RefusalsInLockModeWithoutRightsAndWithoutAList) {
  // Each row breaks one precondition on a fresh, fully loaded group, then sends one message and
  // names the refusal expected for it.
  struct Case {
    const char* name;
    std::function<void(MembersHarness&)> setup;
    UiMessage message;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"lock: add", [](MembersHarness& h) { h.app->lock_dialog_mode = true; }, msg::MembersAddStart{},
       "Режим --lock-dialog: управление участниками недоступно"},
      {"lock: remove", [](MembersHarness& h) { h.app->lock_dialog_mode = true; }, msg::MembersAskRemove{9},
       "Режим --lock-dialog: управление участниками недоступно"},
      {"no right to add",
       [](MembersHarness& h) {
         // Lowering the role alone is not the whole setup: the right to add is also raised to
         // "manager", which a plain member does not reach.
         h.app->chat_info->role = "member";
         h.app->chat_info->permissions["manageUsersAdd"] = "manager";
       },
       msg::MembersAddStart{}, "Недостаточно прав для управления участниками"},
      {"no right to remove", [](MembersHarness& h) { h.app->chat_info->role = "member"; },
       msg::MembersAskRemove{9}, "Недостаточно прав для управления участниками"},
      {"the owner", [](MembersHarness&) {}, msg::MembersAskRemove{7}, "Нельзя добавить или исключить себя"},
      {"no member", [](MembersHarness&) {}, msg::MembersAskRemove{40},
       "Пользователь не является участником группы"},
      {"information not loaded", [](MembersHarness& h) { h.app->chat_info.reset(); }, msg::MembersAddStart{},
       "Информация о чате ещё не загружена"},
      {"list incomplete",
       [](MembersHarness& h) { h.load_info(group_info(), group_members(), std::string("next")); },
       msg::MembersAddStart{}, "Список участников неполный: управление недоступно"},
      {"list empty",
       [](MembersHarness& h) {
         // The information is there but the member list is empty. This is a separate refusal from
         // missing information and from a list with a further page.
         ChatInfo i = group_info();
         h.event(ev::ChatInfoLoaded{i, "chat5", {}, std::nullopt, std::nullopt});
       },
       msg::MembersAddStart{}, "Список участников не загружен"},
  };
  for (const Case& c : cases) {
    MembersHarness h;
    c.setup(h);
    // Setup may itself have sent commands. They are cleared so that the check for an empty list
    // covers only the refused message.
    h.commands->clear();
    h.step(c.message);
    EXPECT_EQ(h.app->error_line, c.text) << c.name;
    // The text has to appear in both places, the general error line and the editor's own error.
    EXPECT_EQ(h.app->member_editor.error, c.text) << c.name;
    EXPECT_FALSE(h.app->member_editor.adding) << c.name;
    EXPECT_FALSE(h.app->member_editor.pending_removal) << c.name;
    EXPECT_TRUE(h.commands->sent.empty()) << c.name;
  }
}

TEST(MemberEditor, AnswersOfAnotherDialogGenerationOrRequestAreIgnored) {
  MembersHarness h;
  h.search_found();
  h.step(msg::MembersToggleCandidate{12});
  h.step(msg::MembersAddConfirm{});
  const auto u = h.commands->of<cmd::UpdateMembers>().back();
  // Builds a refusal in which each identifying field can be changed alone. The four answers below
  // each differ from the real command in one: dialog, request id, generation, or add versus
  // remove.
  const auto answer = [&](std::string dialog, std::uint64_t id, std::uint64_t gen, bool remove) {
    return ev::MembersChanged{
        std::move(dialog), "", std::string("отказ"), std::nullopt, id, gen, remove, false};
  };
  h.event(answer("chat6", u.request_id, u.generation, false));
  h.event(answer("chat5", u.request_id + 1, u.generation, false));
  h.event(answer("chat5", u.request_id, u.generation + 1, false));
  h.event(answer("chat5", u.request_id, u.generation, true));
  // None of the four may release the lock. Otherwise a second update could start while the first
  // is still running.
  EXPECT_TRUE(h.app->member_editor.in_flight);
  h.event(answer("chat5", u.request_id, u.generation, false));
  EXPECT_FALSE(h.app->member_editor.in_flight);
  EXPECT_EQ(h.app->error_line, "отказ");
}

TEST(MemberEditor, AChangeWhoseListWasNotReloadedAsksForTheInformationAgain) {
  MembersHarness h;
  h.step(msg::MembersAskRemove{9});
  h.step(msg::MembersRemoveConfirm{});
  const auto u = h.commands->of<cmd::UpdateMembers>().back();
  h.commands->clear();
  // The third argument is empty and the fourth is set: the removal itself worked, but reading the
  // new list failed.
  h.event(ev::MembersChanged{"chat5", "Участник исключён", std::nullopt, std::string("нет связи"),
                             u.request_id, u.generation, true, true});
  // Both lines are filled, because success and the outdated list are separate facts and the user
  // needs to know each.
  EXPECT_EQ(h.app->info_line, "Участник исключён");
  EXPECT_EQ(h.app->error_line, "Участники изменены, но список не обновлён: нет связи");
  // The list on hand still has the removed member, so it is marked as not loaded and requested
  // again once.
  EXPECT_FALSE(h.app->member_editor.loaded);
  EXPECT_EQ(h.commands->of<cmd::LoadChatInfo>(), std::vector<cmd::LoadChatInfo>{{"chat5"}});
}

TEST(MemberEditor, ADialogSwitchDropsTheEditorButKeepsTheCounters) {
  MembersHarness h;
  h.search_found();
  h.open_dialog("chat6");
  EXPECT_FALSE(h.app->member_editor.adding);
  // One search ran, so the counter stands at 1 and stays there. If it restarted, the next search
  // would be number 1 again and a late answer from the old dialog could match it.
  EXPECT_EQ(h.app->member_editor.search_seq, 1u);
  EXPECT_TRUE(h.app->member_editor.candidates.empty());
}

}  // namespace
}  // namespace qov
