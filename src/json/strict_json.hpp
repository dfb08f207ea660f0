#pragma once
// Strict reader for the JSON the client stores itself (cache values, settings, sessions).
//
// `parse_strict_json` keeps every object member in text order, duplicates included, and keeps the
// kind of every number (negative integer, non-negative integer, floating point), so that a record
// reader can reject what a lenient DOM would hide: a repeated key, 5.0 for an integer, an integer
// out of range. Trailing text, a byte-order mark, invalid UTF-8 and nesting deeper than the cap are
// rejected by the parse itself. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qov {

struct JsonError {
  std::string message;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

struct JsonMember;

class StrictJson {
 public:
  enum class Kind { Null, Bool, NegInt, UInt, Float, String, Array, Object };
  using Array = std::vector<StrictJson>;
  using Object = std::vector<JsonMember>;  // members in text order, duplicates kept

  // Declared here, defined below once JsonMember is complete.
  StrictJson();
  StrictJson(const StrictJson&);
  StrictJson(StrictJson&&) noexcept;
  StrictJson& operator=(const StrictJson&);
  StrictJson& operator=(StrictJson&&) noexcept;
  ~StrictJson();

  static StrictJson null();
  static StrictJson boolean(bool b);
  static StrictJson integer(std::int64_t v);  // negative values are NegInt, others UInt
  static StrictJson unsigned_integer(std::uint64_t v);
  static StrictJson floating(double v);
  static StrictJson string(std::string s);
  static StrictJson array();  // empty
  static StrictJson array(Array a);
  static StrictJson object();  // empty
  static StrictJson object(Object o);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }

  // Typed views; none (or nullptr) when the value has another kind.
  std::optional<bool> as_bool() const;
  std::optional<std::int64_t> as_i64() const;   // an integer within the signed 64-bit range
  std::optional<std::uint64_t> as_u64() const;  // a non-negative integer
  std::optional<double> as_f64() const;         // any number
  const std::string* as_string() const;
  const Array* as_array() const;
  const Object* as_object() const;
  Array* as_array();
  Object* as_object();

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

struct JsonMember {
  std::string key;
  StrictJson value;
};

inline StrictJson::StrictJson() = default;
inline StrictJson::StrictJson(const StrictJson&) = default;
inline StrictJson::StrictJson(StrictJson&&) noexcept = default;
inline StrictJson& StrictJson::operator=(const StrictJson&) = default;
inline StrictJson& StrictJson::operator=(StrictJson&&) noexcept = default;
inline StrictJson::~StrictJson() = default;
inline StrictJson StrictJson::null() {
  return {};
}

inline constexpr std::size_t kStrictJsonMaxDepth = 128;

// The whole text must be one JSON value with only whitespace (space, tab, LF, CR) around it.
std::expected<StrictJson, JsonError> parse_strict_json(std::string_view text,
                                                       std::size_t max_depth = kStrictJsonMaxDepth);

// Typed, strict access to the members of one object. The first failure is kept and every later
// getter returns its default, so a record reader reads all its fields and checks `error()` once.
//   JsonFields f(obj);
//   rec.name = f.req_string("name");
//   rec.size = f.req_u64("size");
//   if (auto e = f.error()) return std::unexpected(*e);
// Keys are matched byte for byte; a key asked for that occurs twice is a failure; keys never asked
// for are ignored. "opt_" getters give none for a missing key or null.
class JsonFields {
 public:
  explicit JsonFields(const StrictJson::Object& object);

  // The member's value, nullptr when missing; a repeated key records a failure.
  const StrictJson* find(std::string_view key);
  bool has(std::string_view key) { return find(key) != nullptr; }

  std::string req_string(std::string_view key);
  std::optional<std::string> opt_string(std::string_view key);
  std::int64_t req_i64(std::string_view key);
  std::optional<std::int64_t> opt_i64(std::string_view key);
  std::uint64_t req_u64(std::string_view key);
  std::uint32_t req_u32(std::string_view key);
  bool req_bool(std::string_view key);
  std::optional<bool> opt_bool(std::string_view key);
  std::optional<double> opt_f64(std::string_view key);
  // Empty array / nullptr after a failure.
  const StrictJson::Array& req_array(std::string_view key);
  const StrictJson::Object& req_object(std::string_view key);
  const StrictJson::Object* opt_object(std::string_view key);  // nullptr when missing or null

  void fail(std::string message);
  bool ok() const { return !error_.has_value(); }
  const std::optional<JsonError>& error() const { return error_; }

 private:
  const StrictJson* require(std::string_view key);
  const StrictJson* optional_value(std::string_view key);
  void wrong_type(std::string_view key, std::string_view expected);

  const StrictJson::Object& object_;
  std::optional<JsonError> error_;
};

// Convenience for the common case: the text must be one object.
std::expected<StrictJson::Object, JsonError> parse_strict_json_object(std::string_view text);

}  // namespace qov
