/*
 * Writes folders and counters as JSON text for the cache and reads them back. Writer and reader
 * are a matched pair: a field added to or renamed in one has to change in the other, or stored
 * text stops loading. Reading is all or nothing, so one bad element voids the whole text and the
 * caller gets none instead of a partial result. Tabs and the selection are not part of the stored
 * folder list.
 */
#include "worker/folder_store.hpp"

#include <algorithm>
#include <utility>

#include "json/json_writer.hpp"
#include "json/strict_json.hpp"
#include "util/parse_int.hpp"

namespace qov {
namespace {

// The keys and their order are the stored format; read_folder looks them up by the same names.
void write_folder(JsonWriter& w, const Folder& f) {
  w.begin_object();
  w.key("id").i64(f.id);
  w.key("code").string(f.code);
  w.key("title").string(f.title);
  w.key("kind").string(f.kind);
  w.key("sort").i64(f.sort);
  w.key("hidden_by_system").boolean(f.hidden_by_system);
  w.key("hidden_by_user").boolean(f.hidden_by_user);
  w.key("can_hide").boolean(f.can_hide);
  w.key("can_read_all").boolean(f.can_read_all);
  w.key("is_muted").boolean(f.is_muted);
  w.key("description").string(f.description);
  w.key("section").opt_string(f.section);
  w.key("source_folders").begin_array();
  for (const std::string& s : f.source_folders) w.string(s);
  w.end_array();
  w.key("unread");
  // Null keeps "no counter" apart from a real count of 0, which is shown as a number.
  if (f.unread) {
    w.u64(*f.unread);
  } else {
    w.null();
  }
  w.key("supported").boolean(f.supported);
  w.end_object();
}

std::optional<Folder> read_folder(const StrictJson& v) {
  const auto* obj = v.as_object();
  if (!obj) return std::nullopt;
  // The required reads below do not stop at a bad field. The ok() check at the end decides, so
  // nothing read here may be used before it.
  JsonFields f(*obj);
  Folder out;
  out.id = f.req_i64("id");
  out.code = f.req_string("code");
  out.title = f.req_string("title");
  out.kind = f.req_string("kind");
  out.sort = f.req_i64("sort");
  out.hidden_by_system = f.req_bool("hidden_by_system");
  out.hidden_by_user = f.req_bool("hidden_by_user");
  out.can_hide = f.req_bool("can_hide");
  out.can_read_all = f.req_bool("can_read_all");
  out.is_muted = f.req_bool("is_muted");
  out.description = f.req_string("description");
  out.section = f.opt_string("section");
  for (const StrictJson& s : f.req_array("source_folders")) {
    const std::string* text = s.as_string();
    // Returns at once, as an element of the wrong type is not a field error that ok() would
    // report.
    if (!text) return std::nullopt;
    out.source_folders.push_back(*text);
  }
  if (const StrictJson* unread = f.find("unread"); unread && !unread->is_null()) {
    const auto n = unread->as_u64();
    // Without the range check, 4294967296 would narrow to 0 and look like a folder with nothing
    // unread.
    if (!n || *n > UINT32_MAX) return std::nullopt;
    out.unread = static_cast<std::uint32_t>(*n);
  }
  out.supported = f.req_bool("supported");
  if (!f.ok()) return std::nullopt;
  return out;
}

// Decimal ids sorted as text, as the stored form orders its keys.
void write_id_map(JsonWriter& w, const std::unordered_map<std::int64_t, std::int64_t>& map) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  entries.reserve(map.size());
  for (const auto& [id, count] : map) entries.emplace_back(std::to_string(id), count);
  // The map iterates in no fixed order, so sorting makes equal counters give equal text. The order
  // is textual: 10 comes before 9.
  std::ranges::sort(entries);
  w.begin_object();
  for (const auto& [key, count] : entries) w.key(key).i64(count);
  w.end_object();
}

// Every member an integer; with `decimal_keys` every key an id as well.
template <typename Map, typename KeyRead>
bool read_map(const StrictJson::Object* obj, Map& out, KeyRead read_key) {
  // A section that is absent fails the read, although its lookup is an optional one; the writer
  // puts out all four, even when empty.
  if (!obj) return false;
  for (const JsonMember& m : *obj) {
    const auto key = read_key(m.key);
    const auto count = m.value.as_i64();
    // On failure the map may already hold earlier entries, so the caller must drop it, as
    // read_counters does.
    if (!key || !count) return false;
    out[*key] = *count;
  }
  return true;
}

std::optional<Counters> read_counters(const StrictJson& v) {
  const auto* obj = v.as_object();
  if (!obj) return std::nullopt;
  JsonFields f(*obj);
  Counters c;
  auto id_key = [](std::string_view k) { return parse_i64(k); };
  // Returns an optional that is never empty, only so that read_map can test both kinds of key the
  // same way.
  auto text_key = [](std::string_view k) { return std::optional<std::string>(std::string(k)); };
  const bool ok = read_map(f.opt_object("chat"), c.chat, id_key) &&
                  read_map(f.opt_object("dialog"), c.dialog, id_key) &&
                  read_map(f.opt_object("tasks_task"), c.tasks_task, id_key) &&
                  read_map(f.opt_object("types"), c.types, text_key);
  if (!ok || !f.ok()) return std::nullopt;
  return c;
}

}  // namespace

std::string folders_to_json(const std::vector<Folder>& folders) {
  JsonWriter w;
  w.begin_array();
  for (const Folder& f : folders) write_folder(w, f);
  w.end_array();
  return w.take();
}

std::optional<std::vector<Folder>> folders_from_json(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::nullopt;
  const auto* array = parsed->as_array();
  if (!array) return std::nullopt;
  std::vector<Folder> out;
  out.reserve(array->size());
  for (const StrictJson& e : *array) {
    auto folder = read_folder(e);
    // Skipping a bad folder would show a strip with a tab silently missing; with none, the caller
    // does without the stored list. An empty array is valid and gives an empty list.
    if (!folder) return std::nullopt;
    out.push_back(std::move(*folder));
  }
  return out;
}

std::string counters_cache_to_json(const Counters& counters, std::int64_t at_ms) {
  JsonWriter w;
  w.begin_object();
  // The reader measures age from this value, so it has to come from the same kind of clock as the
  // later now_ms.
  w.key("at").i64(at_ms);
  w.key("counters").begin_object();
  w.key("chat");
  write_id_map(w, counters.chat);
  w.key("dialog");
  write_id_map(w, counters.dialog);
  w.key("tasks_task");
  write_id_map(w, counters.tasks_task);
  w.key("types").begin_object();
  for (const auto& [type, count] : counters.types) w.key(type).i64(count);  // std::map: byte order
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

std::optional<Counters> fresh_cached_counters(std::string_view text, std::int64_t now_ms) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return std::nullopt;
  const auto* obj = parsed->as_object();
  if (!obj) return std::nullopt;
  JsonFields f(*obj);
  std::int64_t at = 0;
  // A missing or non-integer "at" counts as 0, making the age equal to now_ms, which is stale for
  // any present-day Unix time.
  if (const StrictJson* v = f.find("at")) at = v->as_i64().value_or(0);
  // A far-off "at" must not wrap the age around to fresh.
  const __int128 age = static_cast<__int128>(now_ms) - at;
  // An age of 60000 still passes and 60001 does not; an "at" 5000 ms ahead gives -5000 and passes.
  // Checking here spares a stale entry the work of reading its maps.
  if (age > kCountersMaxAgeMs) return std::nullopt;
  const StrictJson* counters = f.find("counters");
  if (!counters || !f.ok()) return std::nullopt;
  return read_counters(*counters);
}

}  // namespace qov
