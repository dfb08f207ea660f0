#pragma once
// Helpers of the window tests of screens: synthetic SDL keys, text and clicks, and colour probes of a
// screenshot at laid-out rectangles.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ui/image.hpp"
#include "ui/node.hpp"

namespace qov::test {

struct Pixel {
  int r = 0, g = 0, b = 0;
};

Pixel pixel_at(const ui::RgbaImage& img, float x, float y);
// Within `tolerance` of #RRGGBB in every channel.
::testing::AssertionResult colour_near(Pixel got, std::uint32_t hex, int tolerance = 6);

// The first node, depth first, that satisfies `pred`.
const ui::Node* find_node(const ui::Node& root, const std::function<bool(const ui::Node&)>& pred);
// The first container whose style has this background.
const ui::Node* find_by_background(const ui::Node& root, ui::Color background);

void push_key(SDL_Keycode sym, SDL_Scancode code, Uint32 type, Uint16 mod = KMOD_NONE);
void push_text(const char* utf8);
void push_click(SDL_Window* window, float x, float y);
// The pointer moved to (x, y) and the wheel turned by `clicks` (positive: away from the user, up).
void push_wheel(SDL_Window* window, float x, float y, int clicks);

}  // namespace qov::test
