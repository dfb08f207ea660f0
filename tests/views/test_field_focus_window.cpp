// The fields that appear for typing, as a person meets them: a press on the button that shows the field,
// then typing at once, without a click into it; the typed text is in the field.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screens_window_fixture.hpp"

namespace qov::views {
namespace {

// A group chat whose owner may change everything, with its information and members read.
App owner_app() {
  App a = test::group_chat_app();
  ChatInfo info = test::group_chat_info(2);
  info.can_post = true;
  info.read_only = false;
  info.permissions = {{"manageUi", "owner"}, {"manageUsersAdd", "owner"}};
  a.chat_info = info;
  a.chat_info_requested = true;
  a.members = {ChatMember{1, "Анна Смирнова", "owner", false, "", "", ""},
               ChatMember{2, "Мария Кузнецова", "member", false, "", "", ""}};
  a.member_editor.loaded = true;
  a.member_editor.complete = true;
  return a;
}

struct AppearingField {
  const char* name;
  std::vector<const char*> presses;  // the buttons pressed, in order
  bool info_open;                    // the chat information panel is open from the start
  std::function<std::string(const App&)> text;
};

void PrintTo(const AppearingField& f, std::ostream* os) {
  *os << f.name;
}

class FieldFocus : public ScreensWindow, public ::testing::WithParamInterface<AppearingField> {
 protected:
  std::optional<ui::Rect> button(std::string_view label) {
    const ui::Node* n = probe::find_node(rt->tree(), [&](const ui::Node& b) {
      return b.kind == ui::NodeKind::Button && q::label_of(b) == label;
    });
    if (n == nullptr) return std::nullopt;
    return n->bounds;
  }
};

TEST_P(FieldFocus, has_the_keyboard_when_it_appears) {
  const AppearingField& f = GetParam();
  App start = owner_app();
  start.chat_info_open = f.info_open;
  open(std::move(start));
  if (!rt) return;
  if (!focused()) GTEST_SKIP() << "the X server gave the window no focus";
  for (const char* label : f.presses) {
    const auto at = button(label);
    ASSERT_TRUE(at) << "no button " << label;
    ASSERT_TRUE(held_click(*at, 80)) << label;
  }
  ASSERT_TRUE(probe::xdotool({"type", "--delay", "60", "plan 42"}));
  pump_for(300);
  settle();
  EXPECT_EQ(f.text(app), "plan 42");
  EXPECT_EQ(app.composer.text(), "") << "the typing went into the composer";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FieldFocus,
    ::testing::Values(
        AppearingField{
            "forward_filter", {"Переслать"}, false, [](const App& a) { return a.forward.recipient_filter; }},
        AppearingField{"rename",
                       {"Переименовать"},
                       false,
                       [](const App& a) { return a.rename_text.value_or("(none)"); }},
        AppearingField{
            "chat_search", {"Поиск в чате"}, false, [](const App& a) { return a.chat_search.query; }},
        AppearingField{
            "new_chat_search", {"Новый чат"}, false, [](const App& a) { return a.new_chat.query; }},
        AppearingField{"new_chat_title",
                       {"Новый чат", "Групповой чат"},
                       false,
                       [](const App& a) { return a.new_chat.title; }},
        AppearingField{"description",
                       {"Изменить описание"},
                       true,
                       [](const App& a) { return a.description_text.text(); }},
        AppearingField{"members_search",
                       {"Добавить участника"},
                       true,
                       [](const App& a) { return a.member_editor.search_text; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qov::views
