// PNG and JPEG decoded by content straight into a fitted box: every colour form, interlacing,
// progressive and scaled JPEG, damaged input, and the header limits.
#include <gtest/gtest.h>

#include <cstring>

#include "avatars/test_images.hpp"
#include "support/corpus.hpp"
#include "util/fuzz/image_check.hpp"
#include "util/image_decode.hpp"

namespace qov {
namespace {

using test::JpegForm;
using test::PngForm;

// A pattern that differs in every pixel and every channel, so a misplaced row or column shows.
std::uint8_t sample(std::uint32_t x, std::uint32_t y, int channel) {
  return static_cast<std::uint8_t>(x * 7 + y * 13 + channel * 50);
}

// One byte a sample, or two big-endian bytes with the same value in the high byte.
std::string pattern_png(PngForm form, int channels) {
  return test::encode_png_rows(form, [=](std::uint32_t y, std::uint8_t* row) {
    for (std::uint32_t x = 0; x < form.width; ++x)
      for (int c = 0; c < channels; ++c) {
        const std::uint8_t v = sample(x, y, c);
        if (form.depth == 16) {
          row[(x * channels + c) * 2] = v;
          row[(x * channels + c) * 2 + 1] = 0x80;
        } else {
          row[x * channels + c] = v;
        }
      }
  });
}

TEST(ImageDecode, every_png_colour_form_becomes_the_same_rgba) {
  struct Case {
    const char* what;
    int color_type, depth, channels;
    std::uint8_t want[4];  // pixel (1, 0) of a 3 x 2 image kept at its size (box 3)
  };
  // sample(1, 0, c) = 7 + 50 c.
  const Case cases[] = {
      {"grey 8", 0, 8, 1, {7, 7, 7, 255}},        {"grey 16", 0, 16, 1, {7, 7, 7, 255}},
      {"grey + alpha 8", 4, 8, 2, {7, 7, 7, 57}}, {"grey + alpha 16", 4, 16, 2, {7, 7, 7, 57}},
      {"RGB 8", 2, 8, 3, {7, 57, 107, 255}},      {"RGB 16", 2, 16, 3, {7, 57, 107, 255}},
      {"RGBA 8", 6, 8, 4, {7, 57, 107, 157}},     {"RGBA 16", 6, 16, 4, {7, 57, 107, 157}},
  };
  for (const Case& c : cases) {
    for (bool interlaced : {false, true}) {
      auto img = decode_fitted(pattern_png({3, 2, c.color_type, c.depth, interlaced}, c.channels), 8192, 3);
      ASSERT_TRUE(img) << c.what;
      ASSERT_EQ(img->width, 3u);
      ASSERT_EQ(img->height, 2u);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(img->pixels[4 + k], c.want[k]) << c.what << " channel " << k;
    }
  }
}

TEST(ImageDecode, low_bit_grey_and_palette_with_transparency_expand_to_rgba) {
  // Grey 1, 2, 4 bits: all ones is white.
  for (int depth : {1, 2, 4}) {
    auto img = decode_fitted(
        test::encode_png_rows({8, 1, 0, depth},
                              [depth](std::uint32_t, std::uint8_t* row) {
                                std::memset(row, 0xff, static_cast<std::size_t>(depth));  // 8 pixels
                              }),
        8192, 8);
    ASSERT_TRUE(img) << depth;
    EXPECT_EQ(img->pixels[0], 255) << depth;
    EXPECT_EQ(img->pixels[3], 255) << depth;
  }
  // Palette indices 0 (transparent), 1 (half) and 5 (grey 85, opaque).
  auto img = decode_fitted(test::encode_png_rows({3, 1, 3, 8},
                                                 [](std::uint32_t, std::uint8_t* row) {
                                                   row[0] = 0;
                                                   row[1] = 1;
                                                   row[2] = 5;
                                                 }),
                           8192, 3);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels[3], 0);
  EXPECT_EQ(img->pixels[4], 17);
  EXPECT_EQ(img->pixels[7], 128);
  EXPECT_EQ(img->pixels[8], 85);
  EXPECT_EQ(img->pixels[11], 255);
}

TEST(ImageDecode, interlaced_png_fits_exactly_as_the_same_plain_png) {
  // Each Adam7 pass reaches the resampling on its own; the sums must come out as from whole rows.
  for (auto [w, h, box] :
       {std::tuple{37u, 23u, 96u}, {37u, 23u, 10u}, {1u, 9u, 5u}, {9u, 1u, 4u}, {2u, 2u, 480u}}) {
    auto plain = decode_fitted(pattern_png({w, h, 6, 8, false}, 4), 8192, box);
    auto laced = decode_fitted(pattern_png({w, h, 6, 8, true}, 4), 8192, box);
    ASSERT_TRUE(plain && laced) << w << " x " << h;
    EXPECT_EQ(laced->width, plain->width);
    EXPECT_EQ(laced->height, plain->height);
    EXPECT_EQ(laced->pixels, plain->pixels) << w << " x " << h << " into " << box;
  }
}

TEST(ImageDecode, jpeg_forms_decode_and_a_large_one_is_decoded_scaled_down) {
  struct Case {
    const char* what;
    JpegForm form;
    std::uint8_t in[4];   // every pixel as written
    std::uint8_t out[3];  // RGB read back
  };
  const Case cases[] = {
      {"grey", {40, 30, 1}, {90}, {90, 90, 90}},
      {"RGB", {40, 30, 3}, {200, 100, 50}, {200, 100, 50}},
      {"progressive RGB", {40, 30, 3, true}, {200, 100, 50}, {200, 100, 50}},
      // Adobe CMYK, stored inverted: C 0, M 255, Y 255, K 0 is red.
      {"CMYK", {40, 30, 4}, {255, 0, 0, 255}, {255, 0, 0}},
      {"large grey, scaled", {4000, 3000, 1}, {128}, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    const std::string bytes = test::encode_jpeg_rows(c.form, [&](std::uint32_t, std::uint8_t* row) {
      for (std::uint32_t x = 0; x < c.form.width; ++x)
        std::memcpy(row + x * c.form.components, c.in, static_cast<std::size_t>(c.form.components));
    });
    auto img = decode_fitted(bytes, 8192, 480);
    ASSERT_TRUE(img) << c.what;
    const auto [w, h] = fit_into_box(c.form.width, c.form.height, 480);
    EXPECT_EQ(img->width, w) << c.what;
    EXPECT_EQ(img->height, h) << c.what;
    for (std::size_t at : {std::size_t{0}, img->pixels.size() / 2 / 4 * 4, img->pixels.size() - 4}) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(img->pixels[at + k], c.out[k], 4) << c.what << " channel " << k;
      EXPECT_EQ(img->pixels[at + 3], 255) << c.what;
    }
  }
}

TEST(ImageDecode, scaled_jpeg_keeps_a_gradient_in_place) {
  // A left-to-right ramp at 2000 wide is decoded at an eighth (250) and then fitted to 100: each
  // target column stays within a few steps of the ramp's mean over its span.
  const JpegForm form{2000, 200, 1};
  const std::string bytes = test::encode_jpeg_rows(form, [](std::uint32_t, std::uint8_t* row) {
    for (std::uint32_t x = 0; x < 2000; ++x) row[x] = static_cast<std::uint8_t>(x * 255 / 1999);
  });
  auto img = decode_fitted(bytes, 8192, 100);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 100u);
  ASSERT_EQ(img->height, 10u);
  for (std::uint32_t t = 0; t < 100; ++t) {
    const double want = (t * 20 + 9.5) * 255 / 1999;
    EXPECT_NEAR(img->pixels[t * 4], want, 4) << "column " << t;
  }
}

TEST(ImageDecode, damaged_truncated_and_foreign_inputs_give_nothing) {
  const std::string png = test::encode_png(20, 20);
  const std::string jpeg = test::encode_jpeg(64, 64, 90);
  const std::string inputs[] = {
      "",
      "\x89PNG\r\n\x1a\n",
      png.substr(0, png.size() - 16),
      "\xff\xd8\xff",
      jpeg.substr(0, jpeg.size() / 2),  // the library would fill the rest with grey
      jpeg.substr(0, 200),
      test::crafted_huffman_jpeg(),
      "GIF89a\x01\x00\x01\x00\x00\x00\x00;",
      "RIFF\x10\x00\x00\x00WEBPVP8 ",
  };
  for (const std::string& in : inputs) EXPECT_FALSE(decode_fitted(in, 8192, 480)) << in.size() << " bytes";
  EXPECT_TRUE(decode_fitted(png, 8192, 480));
  EXPECT_TRUE(decode_fitted(jpeg, 8192, 480));
  EXPECT_FALSE(decode_fitted(png, 8192, 0)) << "a box of 0";
}

TEST(ImageDecode, sides_and_pixel_budget_are_checked_from_the_header) {
  // Rows of one grey value, so that the files stay small whatever their size.
  auto grey_png = [](std::uint32_t w, std::uint32_t h) {
    return test::encode_png_rows({w, h, 0, 1},
                                 [w](std::uint32_t, std::uint8_t* row) { std::memset(row, 0, (w + 7) / 8); });
  };
  EXPECT_TRUE(decode_fitted(grey_png(4096, 1), 4096, 96));
  EXPECT_FALSE(decode_fitted(grey_png(4097, 1), 4096, 96));
  EXPECT_FALSE(decode_fitted(grey_png(1, 8193), 9000, 96)) << "no caller may go over 8192";
  EXPECT_TRUE(decode_fitted(grey_png(8192, 6144), 8192, 96));
  EXPECT_FALSE(decode_fitted(grey_png(8192, 6145), 8192, 96)) << "over the pixel budget";
  EXPECT_FALSE(
      decode_fitted(std::string(kMaxEncodedBytes + 1, '\0').replace(0, 8, "\x89PNG\r\n\x1a\n"), 8192, 96));
}

TEST(ImageFuzzCorpus, every_seed_keeps_the_decoder_properties) {
  testing::replay_corpus(std::filesystem::path(QOV_TEST_DATA_DIR) / "fuzz" / "corpus",
                         [](const std::string& input) { return testing::check_image_decode(input); });
}

}  // namespace
}  // namespace qov
