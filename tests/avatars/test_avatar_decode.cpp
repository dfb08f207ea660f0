// Fitting into the 96 x 96 box and decoding by content, without the network.
#include <gtest/gtest.h>

#include "avatars/avatar_decode.hpp"
#include "avatars/test_images.hpp"

namespace qov {
namespace {

TEST(AvatarFit, keeps_the_aspect_ratio_enlarges_small_images_and_never_gives_zero) {
  struct Case {
    std::uint32_t w, h, fit_w, fit_h;
  };
  const Case cases[] = {
      {200, 100, 96, 48},   {48, 48, 96, 96}, {1, 1000, 1, 96},  // 0.096 is raised to 1
      {1000, 1, 96, 1},     {96, 96, 96, 96}, {1, 1, 96, 96},
      {300, 200, 96, 64},   {7, 3, 96, 41},  // 41.14 rounds down
      {64, 3, 96, 5},                        // 4.5 rounds away from zero
      {4096, 4095, 96, 96},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_avatar_size(c.w, c.h), std::make_pair(c.fit_w, c.fit_h)) << c.w << " x " << c.h;
  }
}

TEST(AvatarDecode, png_and_jpeg_are_told_apart_by_content_and_fitted) {
  auto png = decode_avatar(test::encode_png(200, 100));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 96u);
  EXPECT_EQ(png->height, 48u);
  ASSERT_EQ(png->pixels.size(), 96u * 48u * 4u);
  EXPECT_EQ(png->pixels[0], 10);
  EXPECT_EQ(png->pixels[1], 20);
  EXPECT_EQ(png->pixels[2], 30);
  EXPECT_EQ(png->pixels[3], 255);

  auto jpeg = decode_avatar(test::encode_jpeg(48, 48, 128));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 96u);
  EXPECT_EQ(jpeg->height, 96u);
  EXPECT_NEAR(jpeg->pixels[0], 128, 3);
  EXPECT_EQ(jpeg->pixels[3], 255) << "JPEG has no alpha: opaque RGBA";
}

TEST(AvatarDecode, gray_gray_alpha_and_rgb_pngs_all_become_rgba) {
  struct Case {
    int channels;
    std::uint8_t want[4];
  };
  const Case cases[] = {{1, {90, 90, 90, 255}}, {2, {90, 90, 90, 90}}, {3, {90, 90, 90, 255}}};
  for (const Case& c : cases) {
    auto img = decode_avatar(test::encode_png_channels(3, 3, c.channels, 90));
    ASSERT_TRUE(img) << c.channels;
    ASSERT_EQ(img->pixels.size(), 96u * 96u * 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(img->pixels[k], c.want[k]) << c.channels << " channel " << k;
    EXPECT_EQ(img->pixels[img->pixels.size() - 1], c.want[3]);
  }
}

TEST(AvatarDecode, garbage_html_truncated_and_other_formats_give_nothing) {
  const std::string png = test::encode_png(10, 10);
  const std::string inputs[] = {
      "",
      "<!doctype html><html><body>Вход</body></html>",
      png.substr(0, png.size() / 2),
      "GIF89a\x01\x00\x01\x00\x00\x00\x00;",
      "BM" + std::string(60, '\0'),
  };
  for (const std::string& in : inputs) EXPECT_FALSE(decode_avatar(in)) << in.substr(0, 16);
}

TEST(AvatarDecode, header_over_4096_on_either_side_is_refused_before_decoding) {
  EXPECT_TRUE(decode_avatar(test::encode_png(4096, 1)));
  EXPECT_TRUE(decode_avatar(test::encode_png(1, 4096)));
  EXPECT_FALSE(decode_avatar(test::encode_png(4097, 1)));
  EXPECT_FALSE(decode_avatar(test::encode_png(1, 4097)));

  // A valid header asking for 60000 x 60000 (over 14 GB of RGBA) in front of a few bytes of data.
  std::string png = test::encode_png(1, 1);
  auto put_be32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put_be32(16, 60000);  // IHDR width
  put_be32(20, 60000);  // IHDR height
  EXPECT_FALSE(decode_avatar(png));
}

// Served as an avatar over plain http, a man in the middle could send it to every client.
TEST(AvatarDecode, crafted_jpeg_huffman_table_is_a_clean_failure) {
  EXPECT_FALSE(decode_avatar(test::crafted_huffman_jpeg()));
}

}  // namespace
}  // namespace qov
