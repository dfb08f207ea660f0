/*
 * Checks when the composer and the folder name field ask for the keyboard, and how unsent text is
 * stored as drafts. Signing in sends LoadDrafts, and until the matching DraftsLoaded arrives no
 * draft is written. After that, text is saved while typing at a limited rate, and at once when the
 * dialog is left or the window closes. An empty text in SaveDraft stands for removal. Answers are
 * matched by session and user.
 */
#include <gtest/gtest.h>

#include "app/personal_folders.hpp"
#include "support/app_harness.hpp"

namespace qov {
namespace {

using testing::AppHarness;
using testing::make_chat;
using testing::make_message;
using testing::make_user;

const User kAnna = make_user(7, "Анна");

// Effects of other kinds are passed over, so a step may also scroll, for example, and still count
// as focusing.
bool focuses(const AppTask& t, const std::string& key) {
  for (const auto& e : t.effects) {
    if (const auto* f = std::get_if<AppTask::Focus>(&e); f && f->key == key) return true;
  }
  return false;
}

// Message 110 is the user's own and can be edited, while 111 is somebody else's. The empty
// DraftsLoaded matters: without it the app would hold back its draft writes. Clearing the commands
// last keeps the setup out of the counts.
struct DialogHarness : AppHarness {
  DialogHarness() {
    start();
    sign_in(kAnna, "s-1");
    event(ev::ChatsLoaded{{make_chat("chat3", 100), make_chat("chat4", 90)}});
    open_dialog("chat3");
    event(ev::MessagesMerged{"chat3",
                             {make_message("chat3", 110, 7, "a😀b"), make_message("chat3", 111, 2, "hi")},
                             {make_user(2, "Пётр")}});
    event(ev::DraftsLoaded{{}, "s-1", 7});
    commands->clear();
  }
};

TEST(ComposerFocus, the_composer_takes_the_keyboard_whenever_text_is_put_in_or_asked_for) {
  DialogHarness h;
  EXPECT_TRUE(focuses(h.step(msg::StartEdit{"s-1", 7, 110}), "composer"));
  EXPECT_EQ(h.app->composer.text(), "a😀b");
  EXPECT_TRUE(focuses(h.step(msg::CancelEdit{}), "composer"));
  EXPECT_TRUE(focuses(h.step(msg::StartReply{111}), "composer"));
  h.step(msg::StartEdit{"s-1", 7, 110});
  h.type("a😀b!");
  EXPECT_TRUE(focuses(h.step(msg::SendPressed{}), "composer"));
  EXPECT_EQ(h.commands->of<cmd::EditMessage>().back().text, "a😀b!");

  // A send refused and given back into the untouched composer.
  h.type("не ушло 😀");
  h.step(msg::SendPressed{});
  const cmd::SendMessage s = h.commands->of<cmd::SendMessage>().back();
  // The answer repeats the ids of the sent command with an error in place of a result. The
  // composer has been empty since the send, so the text can go back without overwriting anything.
  const AppTask back = h.event(ev::SendResult{std::nullopt, s.uuid, s.dialog_id, std::string("нет связи"),
                                              s.session_uuid, s.session_user_id, s.local_id});
  EXPECT_EQ(h.app->composer.text(), "не ушло 😀");
  EXPECT_TRUE(focuses(back, "composer"));
}

TEST(ComposerFocus, a_personal_folder_name_field_has_the_keyboard_when_it_appears) {
  DialogHarness h;
  const auto act = [&](PersonalFolderAction a) {
    return h.step(msg::PersonalFolders{std::move(a), "s-1", 7});
  };
  h.event(ev::PersonalFoldersLoaded{std::vector<PersonalFolder>{}, "s-1", 7});
  act(pf_action::TogglePanel{});
  EXPECT_TRUE(focuses(act(pf_action::StartCreate{}), kPersonalFolderNameKey));
  // Focus is asked for when the field appears, not again on each change of the name.
  EXPECT_FALSE(focuses(act(pf_action::NameChanged{"Работа"}), kPersonalFolderNameKey));
}

TEST(Drafts, a_saved_draft_comes_back_into_its_dialogs_composer) {
  AppHarness h;
  h.start();
  h.sign_in(kAnna, "s-1");
  EXPECT_EQ(h.commands->of<cmd::LoadDrafts>(), (std::vector<cmd::LoadDrafts>{{"s-1", 7}}));
  h.event(ev::ChatsLoaded{{make_chat("chat3", 100), make_chat("chat4", 90)}});
  h.open_dialog("chat3");
  // One answer serves both dialogs: the text of the open chat3 goes into the composer now, and
  // that of chat4 waits until it is opened.
  const AppTask t = h.event(ev::DraftsLoaded{{{"chat3", "черновик 😀"}, {"chat4", "ещё"}}, "s-1", 7});
  EXPECT_EQ(h.app->composer.text(), "черновик 😀");
  EXPECT_TRUE(focuses(t, "composer"));
  h.open_dialog("chat4");
  EXPECT_EQ(h.app->composer.text(), "ещё");
  EXPECT_TRUE(h.commands->of<cmd::SaveDraft>().empty()) << "nothing changed, nothing written";
}

TEST(Drafts, what_a_dialog_keeps_unsent_is_written_and_a_sent_or_cleared_one_removed) {
  DialogHarness h;
  h.type("пишу 😀");
  // Five seconds is well past the limit of one write a second, so the next change is written at
  // once. The change after that comes with no time passed and is held back until the dialog is
  // left.
  h.clock.advance(std::chrono::milliseconds(5000));
  h.type("пишу 😀👍");  // written while typing, at most once a second
  EXPECT_EQ(h.commands->of<cmd::SaveDraft>().back(), (cmd::SaveDraft{"chat3", "пишу 😀👍", "s-1", 7}));
  h.commands->clear();
  h.type("пишу 😀👍 ещё");
  EXPECT_TRUE(h.commands->of<cmd::SaveDraft>().empty());
  h.open_dialog("chat4");
  EXPECT_EQ(h.commands->of<cmd::SaveDraft>(),
            (std::vector<cmd::SaveDraft>{{"chat3", "пишу 😀👍 ещё", "s-1", 7}}));
  h.open_dialog("chat3");
  h.commands->clear();
  // The reopened dialog has its text back in the composer, so there is something to send, and the
  // stored draft must go with it.
  h.step(msg::SendPressed{});
  EXPECT_EQ(h.commands->of<cmd::SaveDraft>(), (std::vector<cmd::SaveDraft>{{"chat3", "", "s-1", 7}}));

  // Closing the window writes what is typed.
  h.type("на потом");
  h.commands->clear();
  h.step(msg::WindowEvent{0, testing::window_event(ui::WindowEvent::Kind::Closed)});
  EXPECT_EQ(h.commands->of<cmd::SaveDraft>(), (std::vector<cmd::SaveDraft>{{"chat3", "на потом", "s-1", 7}}));
}

TEST(Drafts, a_failed_send_of_a_dialog_left_is_kept) {
  DialogHarness h;
  h.type("важное");
  h.step(msg::SendPressed{});
  const cmd::SendMessage s = h.commands->of<cmd::SendMessage>().back();
  h.open_dialog("chat4");
  h.commands->clear();
  // The failure arrives when chat4 is open. The text must become the draft of chat3, where it was
  // written, and not land in the composer on screen.
  h.event(ev::SendResult{std::nullopt, s.uuid, s.dialog_id, std::string("нет связи"), s.session_uuid,
                         s.session_user_id, s.local_id});
  EXPECT_EQ(h.commands->of<cmd::SaveDraft>(), (std::vector<cmd::SaveDraft>{{"chat3", "важное", "s-1", 7}}));
}

TEST(Drafts, nothing_of_another_session_is_shown_or_written) {
  AppHarness h;
  h.start();
  h.sign_in(kAnna, "s-1");
  h.event(ev::ChatsLoaded{{make_chat("chat3", 100), make_chat("chat4", 90)}});
  h.open_dialog("chat3");
  h.type("до ответа кэша");
  // Leaving a dialog normally writes its text. Here the stored drafts have not been read yet, and
  // writing now could replace one the app has not seen.
  h.open_dialog("chat4");
  h.open_dialog("chat3");
  EXPECT_TRUE(h.commands->of<cmd::SaveDraft>().empty()) << "written before the cache was read";
  // The two foreign answers differ in one part each, first the session and then the user, so both
  // parts have to be compared.
  h.event(ev::DraftsLoaded{{{"chat3", "чужое"}}, "s-0", 7});
  h.event(ev::DraftsLoaded{{{"chat3", "чужое"}}, "s-1", 8});
  EXPECT_EQ(h.app->composer.text(), "до ответа кэша");
  EXPECT_FALSE(h.app->unsent_texts.contains("chat3"));
  // The session's own answer: what was typed meanwhile is kept after the saved text.
  h.event(ev::DraftsLoaded{{{"chat3", "сохранённое"}}, "s-1", 7});
  // Neither text is lost: the saved one comes first, then a line feed, then what was typed
  // meanwhile.
  EXPECT_EQ(h.app->composer.text(), "сохранённое\nдо ответа кэша");
}

}  // namespace
}  // namespace qov
