/*
 * Checks the parts around the widget tree without opening a window: finding widgets and the
 * messages they would send, the text and cursor of an editor, the order of batched effects, the
 * fonts and the preparation of images. The query tests share the tree from screen(), which has
 * widgets with and without handlers, and call its handlers through the query results. The font
 * tests load the real fonts and look into the glyphs and the texture made from them.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <variant>

#include "ui/editor_content.hpp"
#include "ui/fonts.hpp"
#include "ui/image_prep.hpp"
#include "ui/query.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

namespace qov::ui {
namespace {

struct Msg {
  std::string what;
  // Lets the tests compare an emitted message with the expected one as a whole.
  bool operator==(const Msg&) const = default;
};
using U = Ui<Msg>;

Element<Msg> screen() {
  return U::column(
      U::text("Заголовок").size(20).bold(),
      U::row(U::button(U::text("Отправить")).on_press(Msg{"send"}), U::button(U::text("Сохранить")),
             U::button(U::row(U::text("Ответ"), U::text("(3)"))).on_press_maybe(std::nullopt)),
      U::text_input("search", "Поиск", "ab")
          .on_input([](std::string t) { return Msg{"typed:" + t}; })
          .on_submit(Msg{"go"}),
      U::editor("composer", EditorContent("черновик"))
          .placeholder("Сообщение...")
          .on_action([](EditorAction a) { return Msg{"action:" + a.text}; })
          .key_binding([](const KeyPress& k) {
            // Enter alone sends a message; any other key, and Enter with Shift, keeps the editor's
            // own behaviour.
            if (k.key == Key::Enter && !k.modifiers.shift) return Binding<Msg>::custom(Msg{"enter"});
            return Binding<Msg>::default_binding();
          }));
}

TEST(TreeQuery, texts_come_in_tree_order) {
  // Texts inside buttons are included, but not the input's value, the editor's content or the
  // placeholders.
  EXPECT_EQ(query::texts(screen()),
            (std::vector<std::string>{"Заголовок", "Отправить", "Сохранить", "Ответ", "(3)"}));
}

TEST(TreeQuery, button_without_a_message_is_found_disabled) {
  const auto tree = screen();
  auto send = query::find_button(tree, "Отправить");
  ASSERT_TRUE(send);
  EXPECT_TRUE(send->enabled);
  // Stops the test here if there is no message, as the next line reads through the pointer.
  ASSERT_NE(send->message, nullptr);
  EXPECT_EQ(*send->message, Msg{"send"});
  auto save = query::find_button(tree, "Сохранить");
  ASSERT_TRUE(save);
  // This button never got on_press, the next one got an empty on_press_maybe; both count as
  // disabled.
  EXPECT_FALSE(save->enabled);
  EXPECT_EQ(save->message, nullptr);
  // The label is made of two texts in a row, which are joined with a space for the search.
  auto nested = query::find_button(tree, "Ответ (3)");
  ASSERT_TRUE(nested);
  EXPECT_FALSE(nested->enabled);
  EXPECT_FALSE(query::find_button(tree, "Нет такой"));
}

TEST(TreeQuery, input_and_editor_report_what_they_emit) {
  const auto tree = screen();
  auto input = query::find_input(tree, "Поиск");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->value, "ab");
  // Typing returns the message that the on_input handler makes of the new text.
  EXPECT_EQ(input->type("abc"), Msg{"typed:abc"});
  ASSERT_NE(input->submit, nullptr);
  EXPECT_EQ(*input->submit, Msg{"go"});
  EXPECT_TRUE(query::find_input(tree, "search"));  // by key as well

  auto editor = query::find_editor(tree, "composer");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->content->text(), "черновик");
  EXPECT_EQ(editor->placeholder, "Сообщение...");
  // press asks the widget's key_binding what to do: a plain Enter gives the custom message, and
  // the same key with Shift the default kind.
  EXPECT_EQ(editor->press(KeyPress{Key::Enter, {}, false, true}).message, Msg{"enter"});
  EXPECT_EQ(editor->press(KeyPress{Key::Enter, Modifiers{.shift = true}, false, true}).kind,
            Binding<Msg>::Kind::Default);
  EXPECT_EQ(editor->act(EditorAction{"x", 1, 1, true}), Msg{"action:x"});
}

TEST(TreeQuery, empty_id_finds_no_widget) {
  const auto tree = screen();
  // Nodes without an id must not count as a match for an empty one, in either of the two searches.
  EXPECT_EQ(query::find_by_id(tree.node(), ""), nullptr);
  EXPECT_EQ(find_node_by_id(tree.node(), ""), nullptr);
}

TEST(EditorContent, replacing_bumps_the_revision_applying_actions_does_not) {
  EditorContent c("привет");
  // A new content starts with the cursor behind the last byte.
  EXPECT_EQ(c.cursor_offset(), c.text().size());
  const auto rev = c.revision();
  // Six two-byte letters and the exclamation mark make 13 bytes, so the cursor is at the end.
  c.perform(EditorAction{"привет!", 13, 13, true});
  EXPECT_EQ(c.revision(), rev);
  EXPECT_EQ(c.text(), "привет!");
  EditorContent replaced("новое");
  EXPECT_NE(replaced.revision(), rev);
  // Even two empty contents get different revisions, so a revision tells contents apart and not
  // texts.
  EXPECT_NE(EditorContent().revision(), EditorContent().revision());
}

TEST(EditorContent, cursor_inside_a_code_point_moves_to_its_start) {
  EditorContent c;
  c.perform(EditorAction{"ж", 1, 1, true});  // "ж" is two bytes
  EXPECT_EQ(c.cursor_offset(), 0u);
  // An offset past the end is brought back to the end, 2.
  c.perform(EditorAction{"ab", 99, 99, true});
  EXPECT_EQ(c.cursor_offset(), 2u);
}

TEST(EditorContent, cursor_position_counts_lines_and_bytes) {
  EditorContent c;
  // "ab" and its line feed take 3 bytes and "жук" 6, so offset 9 is the end of the second line.
  // Lines count from zero and the column is in bytes, hence 1 and 6 rather than 3 letters.
  c.perform(EditorAction{"ab\nжук\nx", 9, 9, true});
  EXPECT_EQ(c.cursor_position(), (CursorPosition{1, 6}));
}

TEST(Tasks, batch_keeps_effects_in_order) {
  auto t = Task<Msg>::batch({Task<Msg>::scroll_to_end("message-scroll"), Task<Msg>::write_clipboard("ссылка"),
                             Task<Msg>::none(), Task<Msg>::focus("composer")});
  // The empty task adds nothing, so four tasks leave three effects and the focus moves up to index
  // 2.
  ASSERT_EQ(t.effects.size(), 3u);
  EXPECT_EQ(std::get<Task<Msg>::ScrollToEnd>(t.effects[0]).id, "message-scroll");
  EXPECT_EQ(std::get<Task<Msg>::WriteClipboard>(t.effects[1]).text, "ссылка");
  EXPECT_EQ(std::get<Task<Msg>::Focus>(t.effects[2]).key, "composer");
}

// Every letter and symbol the texts use must come from the font, not from the fallback glyph.
TEST(Fonts, every_used_symbol_and_cyrillic_letter_has_a_glyph_at_every_size) {
  // Owns the ImFont objects that pick returns, so it has to outlive fonts.
  ImFontAtlas atlas;
  auto fonts = FontSet::load(atlas);
  ASSERT_TRUE(fonts) << fonts.error();
  // Ё and ё (0x0401 and 0x0451) are listed here because they lie outside the run from А to я that
  // is added below.
  std::vector<unsigned> wanted = {0x2026, 0x2022, 0x00B7, 0x00AB, 0x00BB, 0x00D7, 0x2191, 0x2193,
                                  0x21AA, 0x25CF, 0x2713, 0x2014, 0x203A, 0x0401, 0x0451};
  for (unsigned c = 0x0410; c <= 0x044F; ++c) wanted.push_back(c);
  for (float size : regular_font_sizes()) {
    for (bool bold : {false, true}) {
      ImFont* f = fonts->pick(size, bold);
      ASSERT_NE(f, nullptr);
      for (unsigned c : wanted) {
        // FindGlyph would return the fallback glyph for a missing letter and hide the gap; this
        // call returns null.
        EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << "U+" << std::hex << c << " size " << size << (bold ? " bold" : "");
      }
    }
  }
  // Bold is wider than regular and size 20 wider than 14, so the width is measured with the font
  // asked for and not with one font for all.
  EXPECT_GT(fonts->width("Привет", 14, true), fonts->width("Привет", 14, false));
  EXPECT_GT(fonts->width("Привет", 20, false), fonts->width("Привет", 14, false));
}

TEST(Fonts, missing_font_file_is_an_error_not_a_crash) {
  ImFontAtlas atlas;
  FontPaths paths;
  paths.regular = "/nonexistent/font.ttf";
  auto fonts = FontSet::load(atlas, paths);
  ASSERT_FALSE(fonts);
  // The message has to name the path that could not be read.
  EXPECT_NE(fonts.error().find("/nonexistent/font.ttf"), std::string::npos);
}

// Glyphs of the atlases baked apart must point into their own stripe of the stacked texture, and the
// white pixel that every shape samples must really be white there.
TEST(Fonts, stacked_atlases_keep_their_glyphs_and_white_pixel) {
  auto baked = FontSet::bake();
  ASSERT_TRUE(baked) << baked.error();
  // With a single atlas nothing would be stacked and the checks below would prove little.
  ASSERT_GE(baked->atlases.size(), 2u);
  const GlyphCache& glyphs = *baked->set.glyphs();
  const std::vector<std::uint32_t> argb = glyphs.texture_pixels();
  const int width = glyphs.width();
  const int height = glyphs.height();
  ASSERT_EQ(argb.size(), static_cast<std::size_t>(width) * height);
  // Turns texture coordinates into a pixel. The clamp is needed at the far edge, where a
  // coordinate of 1.0 would give an index one past the last.
  auto texel = [&](float u, float v) {
    const int x = std::clamp(static_cast<int>(u * width), 0, width - 1);
    const int y = std::clamp(static_cast<int>(v * height), 0, height - 1);
    return argb[static_cast<std::size_t>(y) * width + x];
  };
  for (const auto& atlas : baked->atlases) {
    EXPECT_EQ(texel(atlas->TexUvWhitePixel.x, atlas->TexUvWhitePixel.y), 0xFFFFFFFFu);
  }
  for (float size : regular_font_sizes()) {
    ImFont* f = baked->set.pick(size, false);
    // Again without the fallback, so that the ink measured below belongs to this letter.
    const ImFontGlyph* g = f->FindGlyphNoFallback(0x0416);  // Ж: a glyph with plenty of ink
    ASSERT_NE(g, nullptr);
    EXPECT_LE(g->V1, 1.0f);
    // The strongest alpha found inside the glyph's rectangle; the alpha is the top byte of a
    // pixel.
    std::uint32_t ink = 0;
    // Steps of half a pixel in both directions, so that no pixel of the rectangle is passed over.
    for (float v = g->V0; v < g->V1; v += 0.5f / height) {
      for (float u = g->U0; u < g->U1; u += 0.5f / width) ink = std::max(ink, texel(u, v) >> 24);
    }
    EXPECT_GT(ink, 200u) << "size " << size;
  }
}

TEST(ImagePrep, scales_by_area_and_cuts_round_corners) {
  // 4 × 2 image: left half black, right half white, all opaque.
  RgbaImage img{4, 2, {}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t v = x < 2 ? 0 : 255;
      img.pixels.insert(img.pixels.end(), {v, v, v, 255});
    }
  }
  // Each result pixel covers a 2 × 2 block of one colour, so the halves stay pure black and pure
  // white.
  const auto half = prepare_image(img, 2, 1, Radius(0));
  ASSERT_EQ(half.size(), 8u);
  // Four bytes a pixel: 0 is the first pixel's red, 4 the second's, and 3 the first's alpha.
  EXPECT_EQ(half[0], 0);
  EXPECT_EQ(half[4], 255);
  EXPECT_EQ(half[3], 255);
  const auto one = prepare_image(img, 1, 1, Radius(0));
  // Half black and half white average 127.5, so either way of rounding is accepted.
  EXPECT_NEAR(one[0], 128, 1);

  // A radius of half the side turns the square into a circle around (10, 10).
  const auto circle = prepare_image(img, 20, 20, Radius(10));
  auto alpha = [&](int x, int y) { return circle[(static_cast<std::size_t>(y) * 20 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(10, 10), 255);
  // The circle touches the middle of the upper edge, so this pixel is fully covered while the
  // corner is empty.
  EXPECT_EQ(alpha(10, 0), 255);
  // The centre of this pixel, (2.5, 3.5), is about 9.9 from the circle's centre, so the edge at 10
  // runs through it.
  EXPECT_GT(alpha(2, 3), 0);  // on the arc: partly covered
  EXPECT_LT(alpha(2, 3), 255);

  // A 3 × 3 image needs 36 bytes and this one has 3; the answer is an empty result, with nothing
  // read past the buffer's end.
  EXPECT_TRUE(prepare_image(RgbaImage{3, 3, {1, 2, 3}}, 10, 10, Radius(0)).empty());  // short pixel buffer
  // A target without width has no pixels and also gives an empty result.
  EXPECT_TRUE(prepare_image(img, 0, 10, Radius(0)).empty());
}

}  // namespace
}  // namespace qov::ui
