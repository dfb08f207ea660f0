/*
 * Parses JSON text into a tree that keeps members in input order, repeated names included, and
 * reads typed fields out of objects. The parser feeds events to a builder, which attaches each
 * value to the innermost open container. JsonFields then looks up members by name and remembers
 * the first error, after which its readers return empty defaults. Callers can therefore read a
 * whole record in a row, but must check for an error before using the values.
 */
#include "json/strict_json.hpp"

#include <limits>
#include <new>
#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace qov {

StrictJson StrictJson::boolean(bool b) {
  StrictJson j;
  j.v_ = b;
  return j;
}
// A non-negative number goes into the unsigned alternative, so 5 has the same form whichever
// factory made it, and the signed alternative holds negatives only. kind() and as_u64() depend on
// this.
StrictJson StrictJson::integer(std::int64_t v) {
  StrictJson j;
  if (v < 0)
    j.v_ = v;
  else
    j.v_ = static_cast<std::uint64_t>(v);
  return j;
}
StrictJson StrictJson::unsigned_integer(std::uint64_t v) {
  StrictJson j;
  j.v_ = v;
  return j;
}
StrictJson StrictJson::floating(double v) {
  StrictJson j;
  j.v_ = v;
  return j;
}
StrictJson StrictJson::string(std::string s) {
  StrictJson j;
  j.v_ = std::move(s);
  return j;
}
StrictJson StrictJson::array(Array a) {
  StrictJson j;
  j.v_ = std::move(a);
  return j;
}
StrictJson StrictJson::array() {
  return array(Array{});
}
StrictJson StrictJson::object() {
  return object(Object{});
}
StrictJson StrictJson::object(Object o) {
  StrictJson j;
  j.v_ = std::move(o);
  return j;
}

// The case numbers follow the order of the alternatives in v_; reordering those without changing
// this switch would report wrong kinds.
StrictJson::Kind StrictJson::kind() const {
  switch (v_.index()) {
    case 0:
      return Kind::Null;
    case 1:
      return Kind::Bool;
    case 2:
      return Kind::NegInt;
    case 3:
      return Kind::UInt;
    case 4:
      return Kind::Float;
    case 5:
      return Kind::String;
    case 6:
      return Kind::Array;
    default:
      return Kind::Object;
  }
}

std::optional<bool> StrictJson::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}
// Unsigned values fit up to 9223372036854775807; one more gives none instead of wrapping to a
// negative. A float gives none even when it is whole, such as 5.0.
std::optional<std::int64_t> StrictJson::as_i64() const {
  if (auto* n = std::get_if<std::int64_t>(&v_)) return *n;
  if (auto* u = std::get_if<std::uint64_t>(&v_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}
std::optional<std::uint64_t> StrictJson::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  return std::nullopt;
}
// Accepts each number form. Integers beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> StrictJson::as_f64() const {
  if (auto* n = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*n);
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}
const std::string* StrictJson::as_string() const {
  return std::get_if<std::string>(&v_);
}
const StrictJson::Array* StrictJson::as_array() const {
  return std::get_if<Array>(&v_);
}
const StrictJson::Object* StrictJson::as_object() const {
  return std::get_if<Object>(&v_);
}
StrictJson::Array* StrictJson::as_array() {
  return std::get_if<Array>(&v_);
}
StrictJson::Object* StrictJson::as_object() {
  return std::get_if<Object>(&v_);
}

namespace {

// Builds the tree from nlohmann's SAX events; unlike its DOM, nothing is merged or coerced.
class TreeBuilder {
 public:
  using json = nlohmann::json;
  explicit TreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(StrictJson()); }
  bool boolean(bool b) { return add(StrictJson::boolean(b)); }
  // nlohmann reports numbers with a minus sign here. For -0 the value is 0, which integer() stores
  // as unsigned.
  bool number_integer(json::number_integer_t v) { return add(StrictJson::integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return add(StrictJson::unsigned_integer(v)); }
  // Integers too large for 64 bits also arrive here, so 18446744073709551616 becomes a float.
  bool number_float(json::number_float_t v, const json::string_t&) { return add(StrictJson::floating(v)); }
  bool string(json::string_t& s) { return add(StrictJson::string(std::move(s))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(StrictJson::object()); }
  // The name waits in key_ until the next value or container is placed.
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(StrictJson::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) error_ = JsonError{utf8_lossy(ex.what())};
    return false;
  }

  // A recorded error wins over the partly built tree. The root is moved out, so this is called
  // once, after parsing.
  std::expected<StrictJson, JsonError> take() {
    if (error_) return std::unexpected(*error_);
    return std::move(root_);
  }
  bool failed() const { return error_.has_value(); }
  bool fail(std::string message) {
    if (!error_) error_ = JsonError{std::move(message)};
    return false;
  }

 private:
  // Stores the value as root, member or element and returns its address in the tree, which open()
  // needs for the stack. A container uses up its own name here, before the names of its members
  // overwrite key_. Repeated names are simply appended; JsonFields::find() is what rejects them.
  StrictJson* place(StrictJson v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    StrictJson* top = stack_.back();
    if (auto* obj = top->as_object()) {
      obj->push_back(JsonMember{std::move(key_), std::move(v)});
      key_.clear();
      return &obj->back().value;
    }
    auto* arr = top->as_array();
    arr->push_back(std::move(v));
    return &arr->back();
  }
  bool add(StrictJson v) {
    place(std::move(v));
    return true;
  }
  bool open(StrictJson container) {
    // Checked before the push, so with a limit of 2, [[1]] passes and the third bracket of [[[
    // fails. Scalars do not count, and a limit of 0 still admits a lone scalar.
    if (stack_.size() >= max_depth_) return fail("JSON nested deeper than " + std::to_string(max_depth_));
    // The parent is not touched while this child is open, so the pointer stays valid.
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  StrictJson root_;
  // The open containers, innermost last, as pointers into root_; the builder must stay in place
  // while parsing.
  std::vector<StrictJson*> stack_;
  std::string key_;
  std::optional<JsonError> error_;
};

}  // namespace

std::expected<StrictJson, JsonError> parse_strict_json(std::string_view text, std::size_t max_depth) {
  // nlohmann skips a leading byte-order mark; the stored forms allow only whitespace there.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(JsonError{"byte-order mark before JSON value"});
  // nlohmann ends its input at a NUL byte, which would let "{}\0junk" through; a raw NUL is never
  // valid JSON (inside a string it must be escaped).
  if (text.find('\0') != std::string_view::npos) return std::unexpected(JsonError{"NUL byte in JSON text"});
  TreeBuilder builder(max_depth);
  try {
    bool ok =
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    // Without a recorded error, take() would hand out the partial tree as a success.
    if (!ok && !builder.failed()) builder.fail("invalid JSON");
  } catch (const std::bad_alloc&) {
    builder.fail("out of memory while reading JSON");
  } catch (const std::exception& e) {
    builder.fail(utf8_lossy(e.what()));
  }
  return builder.take();
}

std::expected<StrictJson::Object, JsonError> parse_strict_json_object(std::string_view text) {
  auto v = parse_strict_json(text);
  if (!v) return std::unexpected(v.error());
  auto* obj = v->as_object();
  if (!obj) return std::unexpected(JsonError{"expected a JSON object"});
  return std::move(*obj);
}

// ---- JsonFields ----

JsonFields::JsonFields(const StrictJson::Object& object) : object_(object) {}

// Keeps the first error, since later ones may only follow from it.
void JsonFields::fail(std::string message) {
  if (!error_) error_ = JsonError{std::move(message)};
}

// Scans to the end instead of stopping at the first match, because only that reveals a repeat: in
// {"a":1,"a":2} asking for "a" is an error. A repeated name that nobody asks for goes unnoticed.
const StrictJson* JsonFields::find(std::string_view key) {
  const StrictJson* found = nullptr;
  for (const auto& m : object_) {
    if (m.key != key) continue;
    if (found) {
      fail("duplicate key \"" + std::string(key) + "\"");
      return nullptr;
    }
    found = &m.value;
  }
  return found;
}

const StrictJson* JsonFields::require(std::string_view key) {
  if (!ok()) return nullptr;
  const StrictJson* v = find(key);
  // A null from find() can also mean a duplicate, which has already set its own error; only a
  // plain absence is reported as missing.
  if (!v && ok()) fail("missing key \"" + std::string(key) + "\"");
  return ok() ? v : nullptr;
}

// Treats an absent member and an explicit null alike. Null also comes back after an error, so the
// result alone does not prove that the member was absent.
const StrictJson* JsonFields::optional_value(std::string_view key) {
  if (!ok()) return nullptr;
  const StrictJson* v = find(key);
  if (!v || v->is_null()) return nullptr;
  return v;
}

void JsonFields::wrong_type(std::string_view key, std::string_view expected) {
  fail("key \"" + std::string(key) + "\": expected " + std::string(expected));
}

std::string JsonFields::req_string(std::string_view key) {
  const StrictJson* v = require(key);
  if (!v) return {};
  if (auto* s = v->as_string()) return *s;
  wrong_type(key, "a string");
  return {};
}

std::optional<std::string> JsonFields::opt_string(std::string_view key) {
  const StrictJson* v = optional_value(key);
  if (!v) return std::nullopt;
  if (auto* s = v->as_string()) return *s;
  wrong_type(key, "a string or null");
  return std::nullopt;
}

std::int64_t JsonFields::req_i64(std::string_view key) {
  const StrictJson* v = require(key);
  if (!v) return 0;
  if (auto n = v->as_i64()) return *n;
  wrong_type(key, "a signed 64-bit integer");
  return 0;
}

std::optional<std::int64_t> JsonFields::opt_i64(std::string_view key) {
  const StrictJson* v = optional_value(key);
  if (!v) return std::nullopt;
  if (auto n = v->as_i64()) return *n;
  wrong_type(key, "a signed 64-bit integer or null");
  return std::nullopt;
}

std::uint64_t JsonFields::req_u64(std::string_view key) {
  const StrictJson* v = require(key);
  if (!v) return 0;
  if (auto n = v->as_u64()) return *n;
  wrong_type(key, "an unsigned 64-bit integer");
  return 0;
}

std::uint32_t JsonFields::req_u32(std::string_view key) {
  const StrictJson* v = require(key);
  if (!v) return 0;
  // The range is checked before narrowing: 4294967296 is refused instead of becoming 0. Negative
  // numbers and floats fail in as_u64().
  if (auto n = v->as_u64(); n && *n <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(*n);
  wrong_type(key, "an integer from 0 to 4294967295");
  return 0;
}

bool JsonFields::req_bool(std::string_view key) {
  const StrictJson* v = require(key);
  if (!v) return false;
  if (auto b = v->as_bool()) return *b;
  wrong_type(key, "true or false");
  return false;
}

std::optional<bool> JsonFields::opt_bool(std::string_view key) {
  const StrictJson* v = optional_value(key);
  if (!v) return std::nullopt;
  if (auto b = v->as_bool()) return *b;
  wrong_type(key, "true, false or null");
  return std::nullopt;
}

std::optional<double> JsonFields::opt_f64(std::string_view key) {
  const StrictJson* v = optional_value(key);
  if (!v) return std::nullopt;
  // Whole numbers are accepted too, so 3 reads as 3.0.
  if (auto d = v->as_f64()) return *d;
  wrong_type(key, "a number or null");
  return std::nullopt;
}

const StrictJson::Array& JsonFields::req_array(std::string_view key) {
  // Static, so that the reference returned on failure stays valid; a loop over it simply does
  // nothing.
  static const StrictJson::Array kEmpty;
  const StrictJson* v = require(key);
  if (!v) return kEmpty;
  if (auto* a = v->as_array()) return *a;
  wrong_type(key, "an array");
  return kEmpty;
}

const StrictJson::Object& JsonFields::req_object(std::string_view key) {
  static const StrictJson::Object kEmpty;
  const StrictJson* v = require(key);
  if (!v) return kEmpty;
  if (auto* o = v->as_object()) return *o;
  wrong_type(key, "an object");
  return kEmpty;
}

// Null stands for absent, null, wrong type or an earlier error; of the first three, only the wrong
// type records an error.
const StrictJson::Object* JsonFields::opt_object(std::string_view key) {
  const StrictJson* v = optional_value(key);
  if (!v) return nullptr;
  if (auto* o = v->as_object()) return o;
  wrong_type(key, "an object or null");
  return nullptr;
}

}  // namespace qov
