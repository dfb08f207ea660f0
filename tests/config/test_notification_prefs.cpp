/*
 * Exercises notification preferences from the settings path, through strict JSON reading and
 * saving by way of a temporary file, up to applying a change. The apply tests pass a scripted
 * notifier, a shared state object and a path that either works or is blocked, then compare the
 * outcome, the state and the recorded calls. Together they pin the order: the notifier is switched
 * first, the file is saved second, and a failed save undoes the switch. If the undo fails too, the
 * state follows the notifier, not the file.
 */
#include "config/notification_prefs.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace qov {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The folder name is the lowercased host alone, without scheme, port or path. Text that is not a
// URL is used itself, and characters unfit for a name become underscores: the five characters of
// [::1] turn into ___1_. The user id is printed in full, down to the 64-bit minimum.
TEST(NotificationSettingsPath, data_dir_settings_portal_key_and_user_id) {
  EXPECT_EQ(notification_settings_path("/d", "https://Portal.Example.com:8443/x", 17),
            fs::path("/d/settings/portal.example.com/17.json"));
  EXPECT_EQ(notification_settings_path("/d", "not a url", -5), fs::path("/d/settings/not_a_url/-5.json"));
  EXPECT_EQ(notification_settings_path("/d", "https://[::1]/", INT64_MIN),
            fs::path("/d/settings/___1_/-9223372036854775808.json"));
}

// Both enabled and show_text must be present and boolean. A missing sound reads as false, but a
// null one rejects the text. Unknown keys are ignored, yet a key given twice is refused even when
// unknown, as x is here. A byte order mark, broken UTF-8 or anything but white space after the
// object also gives nullopt.
TEST(ParseNotificationPrefs, strict_file_format) {
  using P = std::optional<NotificationPrefs>;
  const std::pair<std::string_view, P> cases[] = {
      {R"({"enabled":true,"show_text":false,"sound":true})", NotificationPrefs{true, false, true}},
      {R"({"enabled":true,"show_text":true})", NotificationPrefs{true, true, false}},
      {" \r\n\t{ \"sound\" : true , \"show_text\":true,\"enabled\":false }\n ",
       NotificationPrefs{false, true, true}},
      {R"({"enabled":true,"show_text":true,"sound":false,"volume":3})", NotificationPrefs{true, true, false}},
      {R"({"enabled":true})", std::nullopt},
      {R"({"enabled":true,"enabled":true,"show_text":true})", std::nullopt},
      {R"({"enabled":true,"show_text":true,"x":1,"x":2})", std::nullopt},
      {R"({"enabled":1,"show_text":true})", std::nullopt},
      {R"({"enabled":true,"show_text":"true"})", std::nullopt},
      {R"({"enabled":true,"show_text":true,"sound":null})", std::nullopt},
      {R"({"enabled":true,"show_text":true} x)", std::nullopt},
      {R"({"enabled":true,"show_text":true}{})", std::nullopt},
      {R"([true,true])", std::nullopt},
      {"\xEF\xBB\xBF{\"enabled\":true,\"show_text\":true}", std::nullopt},
      {"{\"enabled\":true,\"show_text\":true,\"\xff\":1}", std::nullopt},
      {"", std::nullopt},
      {"{\"enabled\":true,\"show_text\":true", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_notification_prefs(text), expected) << text;
}

TEST(NotificationPrefsFile, save_writes_compact_json_through_a_temporary_file) {
  TempDir dir("qov-prefs");
  fs::path path = notification_settings_path(dir.path(), "https://portal.example.com", 17);
  // Nothing has been saved yet: a missing file reads as the default preferences, not as an error.
  EXPECT_EQ(load_notification_prefs(path), NotificationPrefs{});
  write_file(dir / "stale", "");
  fs::create_directories(path.parent_path());
  // If the save wrote over this file without truncating it, the tail of this text would end up
  // behind the JSON compared below.
  write_file(fs::path(path) += ".tmp", "stale leftover of an interrupted save, longer than the new content");
  ASSERT_TRUE(save_notification_prefs(path, {true, false, true}));
  EXPECT_EQ(read_file(path), R"({"enabled":true,"show_text":false,"sound":true})");
  EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp"));
  EXPECT_EQ(load_notification_prefs(path), (NotificationPrefs{true, false, true}));
  // The target exists this time, so the save has to replace it.
  ASSERT_TRUE(save_notification_prefs(path, {false, true, false}));
  EXPECT_EQ(load_notification_prefs(path), (NotificationPrefs{false, true, false}));
}

TEST(NotificationPrefsFile, save_failures_carry_the_system_text_and_leave_no_temporary_file) {
  TempDir dir("qov-prefs");
  // A file where the settings folder should be: the folder cannot be created.
  write_file(dir / "settings", "");
  // The text "p" is no URL but still gives a path below the settings entry, which is a plain file
  // here.
  auto blocked = save_notification_prefs(notification_settings_path(dir.path(), "p", 1), {true, true, true});
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());

  // A folder where the file should be: the rename fails and the temporary file goes.
  TempDir dir2("qov-prefs");
  fs::path path = notification_settings_path(dir2.path(), "p", 1);
  // The child keeps the folder from being empty, so neither a rename nor a plain delete can clear
  // the way.
  fs::create_directories(path / "occupied");
  auto renamed = save_notification_prefs(path, {true, true, true});
  ASSERT_FALSE(renamed);
  EXPECT_FALSE(renamed.error().empty());
  EXPECT_FALSE(fs::exists(fs::path(path) += ".tmp"));
  // A path that cannot be read as a file gives the defaults, just like a missing one.
  EXPECT_EQ(load_notification_prefs(path), NotificationPrefs{});
}

// Stands in for the real notifier: it records every requested state and replies from a script, so
// a test can make a chosen call fail.
class FakeSwitch final : public NotifierSwitch {
 public:
  std::vector<bool> calls;
  std::vector<std::expected<void, std::string>> answers;  // consumed in order; success when exhausted
  std::expected<void, std::string> set_notifications_enabled(bool on) override {
    calls.push_back(on);
    // The call is already recorded, so size() is its number counted from 1. With two answers, the
    // second call returns answers[1] and the third falls through to success.
    if (calls.size() <= answers.size()) return answers[calls.size() - 1];
    return {};
  }
};

class ApplyPrefsTest : public ::testing::Test {
 protected:
  fs::path good_path() const { return notification_settings_path(dir.path(), "https://p.example", 17); }
  // Puts a non-empty folder where the file belongs, so the save fails only at the end, after the
  // notifier has been dealt with.
  fs::path blocked_path() {
    fs::path p = notification_settings_path(dir.path(), "https://blocked.example", 17);
    fs::create_directories(p / "occupied");
    return p;
  }
  TempDir dir{"qov-prefs-apply"};
  FakeSwitch notifier;
  NotificationPrefsState state;
};

// Here show_text is the sole change. The notifier gets no call, but the new preferences still
// reach both the state and the file.
TEST_F(ApplyPrefsTest, unchanged_enabled_does_not_touch_the_notifier) {
  state = {{true, false, false}, true};
  auto out = apply_notification_prefs(state, notifier, good_path(), {true, true, false});
  EXPECT_EQ(out, (NotificationPrefsOutcome{{true, true, false}, std::nullopt}));
  EXPECT_TRUE(notifier.calls.empty());
  EXPECT_EQ(state.prefs, (NotificationPrefs{true, true, false}));
  EXPECT_EQ(load_notification_prefs(good_path()), (NotificationPrefs{true, true, false}));
}

TEST_F(ApplyPrefsTest, switching_on_then_saving) {
  auto out = apply_notification_prefs(state, notifier, good_path(), {true, false, false});
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(notifier.calls, std::vector<bool>{true});
  EXPECT_TRUE(state.notifier_on);
}

// The switch comes before the save, so its failure leaves no file behind. The notifier's text is
// passed on without the prefix that save errors get.
TEST_F(ApplyPrefsTest, failed_switch_changes_nothing_and_reports_the_notifier_text) {
  notifier.answers = {std::unexpected(std::string("таймаут регистрации значка уведомлений"))};
  auto out = apply_notification_prefs(state, notifier, good_path(), {true, true, true});
  EXPECT_EQ(out, (NotificationPrefsOutcome{{}, "таймаут регистрации значка уведомлений"}));
  EXPECT_FALSE(state.notifier_on);
  EXPECT_EQ(state.prefs, NotificationPrefs{});
  EXPECT_FALSE(fs::exists(good_path()));
}

TEST_F(ApplyPrefsTest, failed_save_switches_back_and_restores_the_previous_prefs) {
  auto path = blocked_path();
  auto out = apply_notification_prefs(state, notifier, path, {true, false, false});
  EXPECT_EQ(out.shown, NotificationPrefs{});
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(out.error->starts_with("не удалось сохранить настройки: ")) << *out.error;
  // Being longer than the prefix shows that a reason follows it.
  EXPECT_GT(out.error->size(), std::string_view("не удалось сохранить настройки: ").size());
  // On for the request, then off again once the save has failed.
  EXPECT_EQ(notifier.calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(state.notifier_on);
  EXPECT_EQ(state.prefs, NotificationPrefs{});
}

// Enabled is false before and after, so there is no switch to undo; only the requested sound is
// dropped.
TEST_F(ApplyPrefsTest, failed_save_without_a_switch_restores_only_the_prefs) {
  state = {{false, true, false}, false};
  auto out = apply_notification_prefs(state, notifier, blocked_path(), {false, true, true});
  EXPECT_EQ(out.shown, (NotificationPrefs{false, true, false}));
  EXPECT_TRUE(out.error);
  EXPECT_TRUE(notifier.calls.empty());
  EXPECT_EQ(state.prefs, (NotificationPrefs{false, true, false}));
}

TEST_F(ApplyPrefsTest, failed_save_and_failed_switch_back_show_what_is_in_effect) {
  state = {{false, true, true}, false};
  // The first answer lets the switch on succeed, the second makes the switch back fail.
  notifier.answers = {{}, std::unexpected(std::string("поток уведомлений недоступен"))};
  auto out = apply_notification_prefs(state, notifier, blocked_path(), {true, true, true});
  // The notifier stayed on: the GUI must not be told it is off.
  EXPECT_EQ(out.shown, (NotificationPrefs{true, true, true}));
  ASSERT_TRUE(out.error);
  EXPECT_TRUE(out.error->starts_with("не удалось сохранить настройки: "));
  EXPECT_TRUE(state.notifier_on);
  // The state must agree with what was reported, or the next change would start from a wrong idea
  // of the notifier.
  EXPECT_EQ(state.prefs, out.shown);
}

}  // namespace
}  // namespace qov
