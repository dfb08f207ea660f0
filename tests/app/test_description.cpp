/*
 * Drives the editor of a group's description through UI messages and worker events, then checks
 * the state and the commands that come out. The harness opens a group with a known old
 * description. Its save() goes through edit, typed text and save and hands back the command sent,
 * and answer() turns that command into the worker's result. The answer repeats the command's
 * dialog, request number and generation, which tie it to the save it belongs to.
 */
#include <gtest/gtest.h>

#include "app/description.hpp"
#include "chat_fixture.hpp"

namespace qov {
namespace {

using testing::ChatHarness;
using testing::group_info;
using testing::group_members;

// Cursor and anchor are equal, so nothing is selected and the caret stands after the last byte.
// size() counts bytes, not letters, so Cyrillic text gives a larger offset than its number of
// characters.
ui::EditorAction typed(const std::string& text) {
  ui::EditorAction a;
  a.text = text;
  a.cursor = a.anchor = text.size();
  a.edit = true;
  return a;
}

struct DescriptionHarness : ChatHarness {
  DescriptionHarness() {
    ChatInfo info = group_info();
    info.description = "Старое описание";
    open_group(group_members(), info);
  }
  // Usable only where editing is allowed: a refused edit sends no command, and back() on an empty
  // list is undefined. Tests of refusals therefore step through the messages themselves.
  cmd::SaveDescription save(const std::string& text) {
    step(msg::DescriptionEdit{});
    step(msg::DescriptionAction{typed(text)});
    step(msg::DescriptionSave{});
    return commands->of<cmd::SaveDescription>().back();
  }
  // The saved text is echoed only on success; a failure carries nullopt in its place.
  void answer(const cmd::SaveDescription& c, bool ok, std::string notice,
              std::optional<std::string> error = {}) {
    event(ev::DescriptionSaved{c.dialog_id, std::move(notice), std::move(error),
                               ok ? std::optional<std::string>(c.description) : std::nullopt, c.request_id,
                               c.generation, ok});
  }
};

TEST(DescriptionEditor, EditingStartsFromTheCurrentDescriptionAndSavesTheText) {
  DescriptionHarness h;
  h.step(msg::DescriptionEdit{});
  EXPECT_TRUE(h.app->description_editor.editing);
  EXPECT_EQ(h.app->description_text.text(), "Старое описание");
  // save() sends DescriptionEdit again although the editor is already open, which does no harm
  // because the typed text replaces the whole field. The spaces around the text must reach the
  // command untrimmed.
  const cmd::SaveDescription c = h.save("  Новое описание ");
  EXPECT_EQ(c, (cmd::SaveDescription{"chat5", "  Новое описание ", 1, h.generation.current(), 5}));
  EXPECT_TRUE(h.app->description_editor.in_flight);
}

TEST(DescriptionEditor, TheThreeResultTexts) {
  {
    DescriptionHarness h;
    h.answer(h.save("Новое"), true, "Описание сохранено");
    EXPECT_EQ(h.app->info_line, "Описание сохранено");
    EXPECT_FALSE(h.app->description_editor.editing);
    EXPECT_TRUE(h.app->description_text.text().empty());
  }
  {
    DescriptionHarness h;
    // Clearing needs no DescriptionEdit before it: the save that follows already carries an empty
    // text.
    h.step(msg::DescriptionClear{});
    h.step(msg::DescriptionSave{});
    const auto c = h.commands->of<cmd::SaveDescription>().back();
    EXPECT_EQ(c.description, "");
    h.answer(c, true, "Описание очищено");
    EXPECT_EQ(h.app->info_line, "Описание очищено");
  }
  {
    DescriptionHarness h;
    h.answer(h.save("Новое"), false, "");
    // The answer had an empty notice and no error, so this wording comes from the app itself. It
    // must appear both in the general error line and in the editor.
    EXPECT_EQ(h.app->error_line, "Не удалось сохранить описание");
    EXPECT_EQ(h.app->description_editor.error, "Не удалось сохранить описание");
    EXPECT_TRUE(h.app->description_editor.editing) << "the text stays for another try";
    EXPECT_EQ(h.app->description_editor.text, "Новое");
  }
}

TEST(DescriptionEditor, SavingTwiceSendsOneCommandAndLateAnswersAreDropped) {
  DescriptionHarness h;
  const cmd::SaveDescription c = h.save("Новое");
  // The first save is still in flight, so this one must not send a second command.
  h.step(msg::DescriptionSave{});
  EXPECT_EQ(h.commands->count<cmd::SaveDescription>(), 1u);
  h.step(msg::DescriptionCancel{});
  EXPECT_TRUE(h.app->description_editor.editing) << "cancel waits for the save";
  // Opening another dialog moves the generation on, so the answer below arrives with an old dialog
  // and an old generation and must leave no info line.
  h.open_dialog("chat6");
  h.answer(c, true, "Описание сохранено");
  EXPECT_FALSE(h.app->info_line);
  // The counter outlives the switch. Starting again from zero would give the next save number 1
  // too, the same as the one just dropped.
  EXPECT_EQ(h.app->description_editor.request_counter, 1u);
}

TEST(DescriptionEditor, RefusalsOfTheRules) {
  struct Case {
    const char* name;
    std::function<void(ChatInfo&)> change;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"owner without manageUi", [](ChatInfo& i) { i.permissions.erase("manageUi"); },
       "Нет подтверждённого права manageUi"},
      {"admin with the owner's id", [](ChatInfo& i) { i.role = "admin"; },
       "Изменять описание может только владелец группы"},
      {"not a plain group", [](ChatInfo& i) { i.portal_type = "open"; },
       "Описание доступно только для обычной группы"},
  };
  // Each case spoils one property of a group that may otherwise be edited, and does so before
  // open_group(). That is why the plain ChatHarness is used here, fresh for each case so no error
  // line carries over.
  for (const Case& c : cases) {
    ChatHarness h;
    ChatInfo info = group_info();
    c.change(info);
    h.open_group(group_members(), info);
    h.step(msg::DescriptionEdit{});
    EXPECT_EQ(h.app->error_line, c.text) << c.name;
    EXPECT_FALSE(h.app->description_editor.editing) << c.name;
  }
  ChatHarness h;
  ChatInfo info = group_info();
  info.permissions["manageUi"] = "member";
  h.open_group(group_members(), info);
  h.step(msg::DescriptionEdit{});
  EXPECT_TRUE(h.app->description_editor.editing) << "manageUi for members lets the owner edit";
}

TEST(DescriptionEditor, AFailedMemberListOrLockModeRefusesEditing) {
  DescriptionHarness h;
  // An answer with an error takes back the confirmation that opening the group had given, so the
  // same edit that works in the other tests is now refused.
  h.event(ev::ChatInfoLoaded{ChatInfo{}, "chat5", {}, std::nullopt, std::string("нет связи")});
  h.step(msg::DescriptionEdit{});
  EXPECT_EQ(h.app->error_line, "Информация о чате ещё не подтверждена");
  DescriptionHarness locked;
  locked.app->lock_dialog_mode = true;
  locked.step(msg::DescriptionClear{});
  EXPECT_EQ(locked.app->error_line, "Режим --lock-dialog: описание недоступно");
  EXPECT_EQ(locked.commands->count<cmd::SaveDescription>(), 0u);
}

}  // namespace
}  // namespace qov
