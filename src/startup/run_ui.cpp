/*
 * Fills the window settings with a fixed title, size and text size, takes the minimum size from
 * the views, and returns what run_app gives.
 */
#include "startup/run_ui.hpp"

#include "app/start.hpp"
#include "ui/window.hpp"
#include "views/app_views.hpp"
#include "views/main_screen.hpp"

namespace qov {

std::expected<void, std::string> run_ui(AppInit init) {
  ui::WindowSettings settings;
  settings.title = "Qov Zura";
  settings.width = 1180;
  settings.height = 760;
  settings.text_size = 16;
  settings.min_width = views::kMinWindowWidth;
  settings.min_height = views::kMinWindowHeight;
  return run_app(settings, std::move(init), views::app_view);
}

}  // namespace qov
