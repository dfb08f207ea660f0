#pragma once
// The result of a REST method wrapper.
#include <expected>

#include "api/api_error.hpp"
#include "api/portal_client.hpp"

namespace qov {

template <typename T>
using ApiResult = std::expected<T, ApiError>;

}  // namespace qov
