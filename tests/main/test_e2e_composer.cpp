// The composer of the built client as a person uses it, watched at the fake portal's received requests:
// characters beyond 16 bits typed through X keys and pasted from another X client's clipboard, an edit and
// a reply typed without a click, a click into a composer holding emoji, the caret beside each emoji, and
// a draft kept across a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "main/e2e_session.hpp"

namespace qov::test {
namespace {

constexpr std::string_view kBeyondSixteenBits = "😀👍 𝐀 𠀀";

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Every text the portal was sent as a message, in bytes, for failure messages.
std::string sent_texts(FakePortal& portal) {
  std::string out;
  for (const auto& r : portal.requests_for("im.v2.Chat.Message.send"))
    out += "sent: " + hex(r.form_value("fields[message]").value_or("")) + "\n";
  for (const auto& r : portal.requests_for("im.message.update"))
    out += "edited: " + hex(r.form_value("MESSAGE").value_or("")) + "\n";
  return out;
}

bool is_text(int r, int g, int b) {
  return near(r, g, b, 0xE7EDF5, 40);
}
// A colour glyph's pixels: saturated, unlike the texts and the boxes around them.
bool is_emoji(int r, int g, int b) {
  return std::max({r, g, b}) - std::min({r, g, b}) > 80 && std::max({r, g, b}) > 120 && !is_accent(r, g, b);
}

bool matches(const ui::RgbaImage& img, int x, int y, bool (*match)(int, int, int)) {
  const auto* p = &img.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) +
                               static_cast<std::size_t>(x)) *
                              4];
  return match(p[0], p[1], p[2]);
}

// Runs of columns [first, last] of `box` in which some pixel matches, gaps of up to `gap` columns
// bridged, left to right.
std::vector<std::pair<int, int>> column_runs(const ui::RgbaImage& img, const ScreenBox& box,
                                             bool (*match)(int, int, int), int gap = 0) {
  std::vector<std::pair<int, int>> runs;
  for (int x = box.left; x <= box.right; ++x) {
    bool hit = false;
    for (int y = box.top; y <= box.bottom && !hit; ++y) hit = matches(img, x, y, match);
    if (!hit) continue;
    if (!runs.empty() && x - runs.back().second <= gap + 1) {
      runs.back().second = x;
    } else {
      runs.push_back({x, x});
    }
  }
  return runs;
}

// Columns of `box` holding a vertical run of at least `min_height` matching pixels: the caret.
std::vector<int> vertical_lines(const ui::RgbaImage& img, const ScreenBox& box, bool (*match)(int, int, int),
                                int min_height) {
  std::vector<int> out;
  for (int x = box.left; x <= box.right; ++x) {
    int run = 0, best = 0;
    for (int y = box.top; y <= box.bottom; ++y) {
      run = matches(img, x, y, match) ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best >= min_height) out.push_back(x);
  }
  return out;
}

bool is_not_accent(int r, int g, int b) {
  return !is_accent(r, g, b);
}

class Composer : public EndToEnd {
 protected:
  // Signed in, the portal's chat open with `messages`; the composer has the keyboard.
  void open_chat(const std::vector<E2eMessage>& messages) {
    client_.portal().set_method_reply("im.v2.Chat.Message.list",
                                      ScriptedReply::json(200, e2e_messages_reply(messages)));
    client_.portal().set_method_reply("im.dialog.messages.get",
                                      ScriptedReply::json(200, e2e_messages_reply(messages)));
    client_.start();
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_NO_FATAL_FAILURE(open_dialog());
  }
  // The composer's box while it has the keyboard: its accent border, the widest accent lines below the
  // message list.
  static std::optional<ScreenBox> composer_box(const ui::RgbaImage& screen) {
    return find_box(screen, is_accent, 400,
                    ScreenBox{0, screen.height / 2, screen.width - 1, screen.height - 1});
  }
  // The last own message's bubble (accent, right of the sidebar, above the composer).
  static std::optional<ScreenBox> own_bubble(const ui::RgbaImage& screen) {
    const auto composer = composer_box(screen);
    const int bottom = composer ? composer->top - 8 : screen.height - 160;
    return find_box(screen, is_accent, 40, ScreenBox{screen.width / 3, 0, screen.width - 1, bottom});
  }
  // The last own message's row of actions: the dark boxes on the bubble's accent, in the lowest rows of
  // the bubble where five or more of them stand side by side; left to right, with the row's middle.
  static std::vector<std::pair<int, int>> own_message_buttons(const ui::RgbaImage& screen, int& middle) {
    const auto bubble = own_bubble(screen);
    if (!bubble) return {};
    const auto buttons_at = [&](int y) {
      auto runs = column_runs(screen, ScreenBox{bubble->left + 4, y, bubble->right - 4, y}, is_not_accent);
      std::erase_if(runs, [](const auto& r) { return r.second - r.first < 20; });
      return runs;
    };
    std::optional<int> band_top, band_bottom;
    for (int y = bubble->bottom - 2; y > bubble->top; --y) {
      if (buttons_at(y).size() >= 5) {
        if (!band_bottom) band_bottom = y;
        band_top = y;
      } else if (band_bottom) {
        break;
      }
    }
    if (!band_top) return {};
    middle = (*band_top + *band_bottom) / 2;
    return buttons_at(middle);
  }
  // Presses the `index`-th of them ("Ответить" 0, "Изменить" 3) once the message is on screen.
  bool press_own_message_button(std::size_t index) {
    std::vector<std::pair<int, int>> buttons;
    int middle = 0;
    const bool shown = E2eClient::eventually([&] {
      const auto screen = grab_x_screen();
      buttons = screen ? own_message_buttons(*screen, middle) : std::vector<std::pair<int, int>>{};
      return buttons.size() > index;
    });
    return shown && client_.click_screen((buttons[index].first + buttons[index].second) / 2, middle);
  }
  // The composer's first line (screen coordinates): the emoji drawn in it and the caret's column.
  struct FirstLine {
    std::vector<std::pair<int, int>> emoji;
    std::optional<int> caret;
  };
  static std::optional<FirstLine> composer_line() {
    const auto screen = grab_x_screen();
    if (!screen) return std::nullopt;
    const auto box = composer_box(*screen);
    if (!box) return std::nullopt;
    const ScreenBox line{box->left + 4, box->top + 4, box->right - 4, box->top + 30};
    FirstLine out;
    out.emoji = column_runs(*screen, line, is_emoji, 1);
    const auto caret = vertical_lines(*screen, line, is_text, 10);
    if (caret.size() == 1) out.caret = caret.front();
    return out;
  }
  bool sent(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return E2eClient::eventually([&] { return !sends_with(client_.portal(), text).empty(); }, timeout);
  }
  std::string why() { return request_summary(client_.portal()) + sent_texts(client_.portal()); }
};

enum class Way { Typed, Pasted };

class CharactersBeyondSixteenBits : public Composer, public ::testing::WithParamInterface<Way> {};

TEST_P(CharactersBeyondSixteenBits, ReachTheSentTextByteForByte) {
  ASSERT_NO_FATAL_FAILURE(open_chat({{1, 8, "Сообщение 1"}}));
  std::unique_ptr<ClientProcess> clipboard;
  if (GetParam() == Way::Pasted) {
    clipboard = client_.own_clipboard(kBeyondSixteenBits);
    if (!clipboard) GTEST_SKIP() << "xclip is missing or took no clipboard";
    ASSERT_TRUE(client_.key("ctrl+v"));
  } else {
    ASSERT_TRUE(client_.type(kBeyondSixteenBits, kTypistPace));
  }
  ASSERT_TRUE(client_.key("Return"));
  EXPECT_TRUE(sent(kBeyondSixteenBits)) << "expected: " << hex(kBeyondSixteenBits) << "\n" << why();
}

INSTANTIATE_TEST_SUITE_P(Ways, CharactersBeyondSixteenBits, ::testing::Values(Way::Typed, Way::Pasted),
                         [](const auto& info) { return info.param == Way::Typed ? "Typed" : "Pasted"; });

const std::vector<E2eMessage> kOwnMessageWithEmoji = {{1, 8, "Сообщение 1"}, {2, kE2eUserId, "a😀b"}};

TEST_F(Composer, AnEditOfAnOwnMessageWithAnEmojiTypedOverWithoutAClickSendsExactlyTheNewText) {
  ASSERT_NO_FATAL_FAILURE(open_chat(kOwnMessageWithEmoji));
  ASSERT_TRUE(press_own_message_button(3)) << "no \"Изменить\" on the own message\n" << why();
  ASSERT_TRUE(client_.key("ctrl+a"));
  ASSERT_TRUE(client_.type("a😀b!", kTypistPace));
  ASSERT_TRUE(client_.key("Return"));
  const auto edited = [&] {
    for (const auto& r : client_.portal().requests_for("im.message.update")) {
      if (r.form_value("MESSAGE_ID") == "2") return r.form_value("MESSAGE");
    }
    return std::optional<std::string>();
  };
  ASSERT_TRUE(E2eClient::eventually([&] { return edited().has_value(); }, std::chrono::seconds(5)))
      << "no edit reached the portal\n"
      << why();
  EXPECT_EQ(edited(), "a😀b!") << why();
  EXPECT_TRUE(client_.portal().requests_for("im.v2.Chat.Message.send").empty()) << why();
}

TEST_F(Composer, AReplyTypedWithoutAClickReachesThePortalAsAReply) {
  ASSERT_NO_FATAL_FAILURE(open_chat(kOwnMessageWithEmoji));
  ASSERT_TRUE(press_own_message_button(0)) << "no \"Ответить\" on the own message\n" << why();
  ASSERT_TRUE(client_.type("ответ 😀", kTypistPace));
  ASSERT_TRUE(client_.key("Return"));
  ASSERT_TRUE(sent("ответ 😀")) << why();
  EXPECT_EQ(sends_with(client_.portal(), "ответ 😀").front().form_value("fields[replyId]"), "2");
}

// The caret is drawn where the glyphs are: right of each emoji, not a few pixels off per emoji; and a
// click that gives the composer the keyboard again leaves its text as it is.
TEST_F(Composer, TheCaretStandsAtEachEmojisRightEdgeAndAClickIntoTheComposerChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(open_chat({{1, 8, "Сообщение 1"}}));
  const std::string text = "😀 👍 😀";
  ASSERT_TRUE(client_.type(text, kTypistPace));
  std::optional<FirstLine> line;
  const auto caret_after = [&](std::size_t emoji) {
    return E2eClient::eventually(
        [&] {
          line = composer_line();
          // At the glyph's box: past its last coloured column by at most the image's own margin.
          return line && line->emoji.size() == 3 && line->caret && *line->caret > line->emoji[emoji].second &&
                 *line->caret <= line->emoji[emoji].second + 4;
        },
        std::chrono::seconds(3));
  };
  const auto where = [&] {
    if (!line) return std::string("no composer on screen\n") + why();
    std::string out = "emoji columns:";
    for (const auto& [a, b] : line->emoji) out += " " + std::to_string(a) + "-" + std::to_string(b);
    return out + "; caret: " + (line->caret ? std::to_string(*line->caret) : "none") + "\n" + why();
  };
  EXPECT_TRUE(caret_after(2)) << where();
  client_.key("Left");
  client_.key("Left");
  EXPECT_TRUE(caret_after(1)) << where();
  client_.key("Left");
  client_.key("Left");
  EXPECT_TRUE(caret_after(0)) << where();

  // Away into the message list, then back into the composer, right of its text.
  const auto screen = grab_x_screen();
  ASSERT_TRUE(screen);
  const auto box = composer_box(*screen);
  ASSERT_TRUE(box) << why();
  client_.click_screen((box->left + box->right) / 2, box->top - 200);
  ASSERT_TRUE(E2eClient::eventually([&] {
    const auto now = grab_x_screen();
    return now && !composer_box(*now);
  })) << "the composer kept the keyboard\n"
      << why();
  client_.click_screen(box->right - 40, box->top + 18);
  ASSERT_TRUE(E2eClient::eventually([&] { return caret_after(2); })) << where();
  ASSERT_TRUE(client_.key("Return"));
  EXPECT_TRUE(sent(text)) << "expected: " << hex(text) << "\n" << why();
}

TEST_F(Composer, ADraftTypedSurvivesARestartAndEnterSendsIt) {
  ASSERT_NO_FATAL_FAILURE(open_chat({{1, 8, "Сообщение 1"}}));
  const std::string text = "draft 😀👍";
  ASSERT_TRUE(client_.type(text, kTypistPace));
  ASSERT_TRUE(E2eClient::eventually([&] {
    const auto line = composer_line();
    return line && line->emoji.size() >= 1 && line->caret && *line->caret > line->emoji.back().second - 3;
  })) << why();
  ASSERT_EQ(client_.close_window(), 0) << client_.process().err();
  EXPECT_TRUE(client_.portal().requests_for("im.v2.Chat.Message.send").empty());

  client_.portal().clear_requests();
  client_.start({"--open-dialog", std::string(kE2eDialog)});
  ASSERT_TRUE(client_.wait_for_window()) << client_.process().err();
  // The draft is back in the composer, which has the keyboard.
  ASSERT_TRUE(E2eClient::eventually([&] {
    const auto line = composer_line();
    return line && !line->emoji.empty() && line->caret;
  })) << "the draft is not back in the composer\n"
      << why();
  ASSERT_TRUE(client_.key("Return"));
  EXPECT_TRUE(sent(text)) << "expected: " << hex(text) << "\n" << why();
}

}  // namespace
}  // namespace qov::test
