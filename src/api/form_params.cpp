/*
 * Walks a JSON value depth first and appends one name/value text pair per leaf, passing the
 * bracketed path down each recursive call.
 */
#include "api/form_params.hpp"

namespace qov {

// With an empty prefix, {"filter":{"lastId":5},"ids":[7]} gives filter[lastId]=5 and ids[0]=7. An
// empty array or object appends nothing.
void flatten_form_params(std::string_view prefix, const nlohmann::json& value, FormFields& out) {
  auto child = [&](std::string_view part) {
    return prefix.empty() ? std::string(part) : std::string(prefix) + "[" + std::string(part) + "]";
  };
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return;
    case nlohmann::json::value_t::boolean:
      out.emplace_back(std::string(prefix), value.get<bool>() ? "Y" : "N");
      return;
    // Strings bypass dump(), which would add quotes and escapes to the field's text.
    case nlohmann::json::value_t::string:
      out.emplace_back(std::string(prefix), value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::array:
      for (std::size_t i = 0; i < value.size(); ++i)
        flatten_form_params(std::string(prefix) + "[" + std::to_string(i) + "]", value[i], out);
      return;
    case nlohmann::json::value_t::object:
      // nlohmann keeps object members ordered by key, byte for byte.
      for (auto it = value.begin(); it != value.end(); ++it)
        flatten_form_params(child(it.key()), it.value(), out);
      return;
    default:  // numbers (and binary, which JSON text never yields)
      out.emplace_back(std::string(prefix), value.dump());
      return;
  }
}

}  // namespace qov
