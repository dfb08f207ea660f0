#pragma once
// The real ends of the application's seams: the worker's command channel, the avatar loader, the
// fast history thread and the shared media controls. Main builds these; tests use fakes.
#include <memory>

#include "app/seams.hpp"
#include "avatars/avatar_loader.hpp"
#include "history/fast_history.hpp"
#include "media/media_controls.hpp"

namespace qov {

// A request side of the loader, which main owns and stops at the end.
class AvatarLoaderSink final : public AvatarRequestSink {
 public:
  explicit AvatarLoaderSink(Sender<AvatarRequest> loader) : loader_(std::move(loader)) {}
  bool request(std::string url) override { return loader_.send(AvatarRequest{std::move(url)}).has_value(); }

 private:
  Sender<AvatarRequest> loader_;
};

// Owns the handle: the thread is quit and joined when the application state goes.
class FastHistoryThreadLink final : public FastHistoryLink {
 public:
  explicit FastHistoryThreadLink(FastHistory history) : history_(std::move(history)) {}
  void request_open(const std::string& dialog_id, std::uint64_t generation) override {
    history_request_open(history_, dialog_id, generation);
  }
  void set_user(std::optional<std::int64_t> user_id) override { history_set_user(history_, user_id); }
  bool wait_answer(std::uint64_t generation, std::chrono::milliseconds limit) override {
    return history_wait_answer(history_, generation, std::chrono::steady_clock::now() + limit);
  }

 private:
  FastHistory history_;
};

class MediaControlsLink final : public MediaLink {
 public:
  explicit MediaControlsLink(std::shared_ptr<MediaControls> controls) : controls_(std::move(controls)) {}
  void player_stop() override { shared_player_stop(*controls_); }
  void player_pause(const std::string& dialog_id) override { shared_player_pause(*controls_, dialog_id); }
  void player_resume(const std::string& dialog_id) override { shared_player_resume(*controls_, dialog_id); }
  void player_seek(const SeekTarget& target) override { shared_player_seek(*controls_, target); }
  std::optional<std::uint64_t> player_generation() override { return shared_player_generation(*controls_); }
  void recorder_stop() override { shared_recorder_stop(*controls_); }
  void recorder_cancel() override { shared_recorder_cancel(*controls_); }

 private:
  std::shared_ptr<MediaControls> controls_;
};

}  // namespace qov
