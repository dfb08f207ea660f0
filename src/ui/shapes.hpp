#pragma once
// Filled rounded rectangles with four independent corner radii, snapped to whole pixels and made of
// axis-aligned rectangles only: the straight middle is one, each rounded row is a span plus its edge pixels
// with their coverage as alpha. The software renderer fills rectangles fast and exactly; ImGui's convex
// fill fans triangles across the whole shape, and the software triangle rasteriser is slow and leaves seams.

#include <imgui.h>

#include "ui/style.hpp"

namespace qov::ui {

void fill_rounded_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, const Radius& radius, ImU32 color);

}  // namespace qov::ui
