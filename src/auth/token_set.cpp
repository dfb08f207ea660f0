/*
 * Converts a TokenSet to JSON text and back. The writer emits an object, while the reader takes
 * either such an object or an array whose positions follow the writer's key order. A new field
 * therefore has to be added to the writer and to both readers, and the array length check has to
 * change with it. Reading gives a complete set or a JsonError, not a partly filled set.
 */
#include "auth/token_set.hpp"

#include "json/json_writer.hpp"

namespace qov {

std::string token_set_to_json(const TokenSet& s) {
  JsonWriter w;
  w.begin_object();
  w.key("portal").string(s.portal);
  w.key("user_id").i64(s.user_id);
  w.key("access_token").string(s.access_token);
  w.key("refresh_token").string(s.refresh_token);
  w.key("expires_at").i64(s.expires_at);
  w.key("client_endpoint").string(s.client_endpoint);
  w.key("member_id").string(s.member_id);
  w.key("scope").string(s.scope);
  w.key("obtained_at").i64(s.obtained_at);
  w.end_object();
  return w.take();
}

namespace {

std::expected<TokenSet, JsonError> from_array(const StrictJson::Array& a) {
  if (a.size() != 9) return std::unexpected(JsonError{"a token set array has nine values"});
  auto text = [&](std::size_t i, std::string& out) {
    const std::string* s = a[i].as_string();
    if (s) out = *s;
    return s != nullptr;
  };
  auto integer = [&](std::size_t i, std::int64_t& out) {
    // Floats are turned away before as_i64() is asked, so 5.0 counts as a wrong type.
    auto v = a[i].kind() == StrictJson::Kind::Float ? std::nullopt : a[i].as_i64();
    if (v) out = *v;
    return v.has_value();
  };
  TokenSet s;
  // The indexes are the field order, and the first value of a wrong type stops the chain; what was
  // filled so far is dropped.
  if (text(0, s.portal) && integer(1, s.user_id) && text(2, s.access_token) && text(3, s.refresh_token) &&
      integer(4, s.expires_at) && text(5, s.client_endpoint) && text(6, s.member_id) && text(7, s.scope) &&
      integer(8, s.obtained_at))
    return s;
  return std::unexpected(JsonError{"a token set array value has the wrong type"});
}

}  // namespace

std::expected<TokenSet, JsonError> token_set_from_json(std::string_view text) {
  auto v = parse_strict_json(text);
  if (!v) return std::unexpected(v.error());
  if (const auto* a = v->as_array()) return from_array(*a);
  const auto* o = v->as_object();
  if (!o) return std::unexpected(JsonError{"a token set is an object"});
  JsonFields f(*o);
  TokenSet s;
  s.portal = f.req_string("portal");
  s.user_id = f.req_i64("user_id");
  s.access_token = f.req_string("access_token");
  s.refresh_token = f.req_string("refresh_token");
  s.expires_at = f.req_i64("expires_at");
  s.client_endpoint = f.req_string("client_endpoint");
  s.member_id = f.req_string("member_id");
  s.scope = f.req_string("scope");
  s.obtained_at = f.req_i64("obtained_at");
  // The reads above hand back plain values, so a failed one shows only here; `s` must not be used
  // before this check.
  if (auto e = f.error()) return std::unexpected(*e);
  return s;
}

}  // namespace qov
