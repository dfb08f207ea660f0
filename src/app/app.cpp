/*
 * Defines App's defaulted special members, so they are compiled here once.
 */
#include "app/app.hpp"

namespace qov {

App::App() = default;
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

}  // namespace qov
