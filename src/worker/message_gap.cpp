#include "worker/message_gap.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string>

#include "cache/meta.hpp"
#include "worker/unsaved_data.hpp"
#include "worker/worker_state.hpp"

namespace qov {

namespace {

std::string gap_key(std::string_view dialog_id) {
  return fmt::format("message_gap:{}", dialog_id);
}

std::optional<MessageGap> parse_gap(std::string_view text) {
  MessageGap gap;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, gap.low);
  if (ec != std::errc{} || p == end || *p != ' ') return std::nullopt;
  auto [q, ec2] = std::from_chars(p + 1, end, gap.high);
  if (ec2 != std::errc{} || q != end || gap.low < 0 || gap.high <= gap.low) return std::nullopt;
  return gap;
}

}  // namespace

CacheResult<std::optional<MessageGap>> load_message_gap(CacheDb& db, std::string_view dialog_id) {
  auto stored = meta_get(db, gap_key(dialog_id));
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<MessageGap>{};
  // A damaged record is dropped: the window step opens a new one when the hole is still there.
  return parse_gap(**stored);
}

CacheResult<void> save_message_gap(CacheDb& db, std::string_view dialog_id,
                                   const std::optional<MessageGap>& gap) {
  if (!gap) return meta_delete(db, gap_key(dialog_id));
  return meta_set(db, gap_key(dialog_id), fmt::format("{} {}", gap->low, gap->high));
}

std::optional<MessageGap> gap_after_window(std::optional<MessageGap> gap, std::int64_t cached_newest,
                                           std::int64_t window_oldest, bool full) {
  if (window_oldest <= 0) return gap;
  if (cached_newest > 0 && full && window_oldest > cached_newest) {
    // Between the cache and the window anything may be missing. One hole is kept: from the older
    // hole's low end (its newer part is fetched again, which costs pages, not messages).
    const std::int64_t low = gap ? std::min(gap->low, cached_newest) : cached_newest;
    return MessageGap{low, window_oldest};
  }
  if (!gap) return gap;
  // A window shorter than asked for holds the dialog's oldest message: nothing is missing.
  if (!full || window_oldest <= gap->low) return std::nullopt;
  if (window_oldest < gap->high) gap->high = window_oldest;
  return gap;
}

CacheResult<void> note_window_stored(WorkerSession& session, std::string_view dialog_id,
                                     std::int64_t cached_newest, std::int64_t window_oldest, bool full) {
  auto gap = load_message_gap_or_kept(session, dialog_id);
  if (!gap) return std::unexpected(std::move(gap.error()));
  auto next = gap_after_window(*gap, cached_newest, window_oldest, full);
  if (next == *gap) return {};
  auto saved = save_or_keep_gap(session, dialog_id, next);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

}  // namespace qov
