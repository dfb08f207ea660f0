#pragma once
// The reads every reader of portal replies goes through. Each read takes a value (normally an
// object) and an ordered key list; a member that is null, of an unusable type, an empty text or a
// text that does not parse passes the read on to the next key. Nothing here fails or throws.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qov {

using Json = nlohmann::json;
using KeyList = std::initializer_list<std::string_view>;

// First key holding a boolean (0/1), an integer within the signed 64-bit range, or a text that is a
// decimal integer after trimming.
std::optional<std::int64_t> json_i64(const Json& value, KeyList keys);
// First key holding a non-empty string (as sent) or an integer within range (in decimal).
std::optional<std::string> json_str(const Json& value, KeyList keys);
// First key holding a boolean, an integer within range (non-zero is true) or a string; a string
// ends the walk: trimmed "true" in any ASCII case, or exactly "1", "y", "Y" is true, else false.
bool json_bool(const Json& value, KeyList keys);
// The message's "params" member `name`: true, "Y", "true" in any ASCII case (untrimmed), or a
// non-zero integer.
bool message_param_flag(const Json& message, std::string_view name);
// Integers and decimal integer texts of an array, in order; other elements skipped.
std::vector<std::int64_t> json_id_list(const Json& array);
// RFC 3339 date-time to UTC milliseconds (sub-millisecond part cut); 0 for none or unparsable.
std::int64_t date_text_ms(std::optional<std::string_view> text);

// ---- building blocks shared by the readers ----

// A JSON integer (not a boolean) within the signed 64-bit range.
std::optional<std::int64_t> json_integer_number(const Json& value);
// Trimmed of Unicode White_Space, then an optional sign and ASCII digits within range.
std::optional<std::int64_t> decimal_integer_text(std::string_view text);
// The RFC 3339 parse behind `date_text_ms`; none when the text does not parse.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);
// The member `key` of an object, nullptr when absent or when `value` is no object.
const Json* json_member(const Json& value, std::string_view key);
// The member `key` when it is an object, else nullptr.
const Json* json_object_member(const Json& value, std::string_view key);

}  // namespace qov
