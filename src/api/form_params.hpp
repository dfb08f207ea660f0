#pragma once
// Flattening a JSON parameter value into the portal's form fields: arrays as name[i], objects as
// name[key] in key order, booleans as "Y"/"N", null as no field.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qov {

using FormFields = std::vector<std::pair<std::string, std::string>>;

void flatten_form_params(std::string_view prefix, const nlohmann::json& value, FormFields& out);

}  // namespace qov
