/*
 * Holds at most one pending click, for the balloon armed last, and passes it to the sink when that
 * balloon is clicked. Hiding or timing out drops it.
 */
#include "notify/click_router.hpp"

#include <atomic>
#include <utility>

namespace qov {

ClickRouter::ClickRouter(std::uint64_t own_user_id, ClickSink sink, const Clock& clock)
    : own_user_id_(own_user_id), sink_(std::move(sink)), clock_(clock) {}

// Arming replaces an earlier pending click, so later events for the old balloon's id no longer
// match. The deadline is only recorded here for the receiver.
void ClickRouter::arm_click(std::string_view dialog_id, std::uint32_t id) {
  token_ = std::make_shared<BalloonToken>();
  slot_ = PendingClick{
      .click =
          NotificationClick{
              .dialog_id = std::string(dialog_id),
              .deadline = clock_.monotonic() + kClickLifetime,
              .token = token_,
              .consumed = std::make_shared<std::atomic<bool>>(false),
              .own_user_id = own_user_id_,
          },
      .id = id,
  };
}

void ClickRouter::discard_click() {
  slot_.reset();
}

void ClickRouter::on_balloon_event(std::uint32_t id, BalloonEvent event) {
  if (!slot_ || slot_->id != id) return;  // about another balloon: the pending click stays
  switch (event) {
    case BalloonEvent::Other:
      return;
    case BalloonEvent::Hidden:
    case BalloonEvent::TimedOut:
      slot_.reset();
      return;
    case BalloonEvent::Clicked: {
      // The slot is emptied before the sink runs, so a repeated event finds nothing and a click
      // armed from within the sink is kept.
      NotificationClick click = std::move(slot_->click);
      slot_.reset();
      if (sink_) sink_(std::move(click));
      return;
    }
  }
}

}  // namespace qov
