#pragma once
// The duration of an MP4/M4A file from its movie header box, read from memory without allocating.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qov {

// None when the bytes hold no usable movie header; never reads outside the buffer.
std::optional<std::uint64_t> m4a_duration_ms(std::string_view bytes);

}  // namespace qov
