/*
 * Connects the owning handle to the playback thread through a command channel and one atomic
 * generation counter that both sides hold. Each play, stop or fail raises the counter before its
 * command is sent, so work the thread is already doing can see that it is outdated before it reads
 * the next command. Request ids come from a plain counter in the handle and name a request in the
 * events reported back.
 */
#include "media/voice_player.hpp"

#include <utility>

#include "media/voice_thread.hpp"
#include "util/thread.hpp"

namespace qov {

VoicePlayer::VoicePlayer(Sender<VoiceCommand> sender, WorkingFolders folders, VoiceGeneration generation,
                         std::thread thread)
    : sender_(std::move(sender)),
      folders_(std::move(folders)),
      generation_(std::move(generation)),
      thread_(std::move(thread)) {}

// Moving from a std::optional leaves it engaged, so the exchange with nullopt is what tells
// player_shutdown that the old handle has nothing to join or remove.
VoicePlayer::VoicePlayer(VoicePlayer&& other) noexcept
    : sender_(std::move(other.sender_)),
      folders_(std::move(other.folders_)),
      generation_(std::move(other.generation_)),
      request_counter_(other.request_counter_),
      thread_(std::exchange(other.thread_, std::nullopt)) {}

VoicePlayer::~VoicePlayer() {
  player_shutdown(*this);
}

VoicePlayer start_voice_player_thread(const std::filesystem::path& base_folder, PlaybackCallback on_event,
                                      PlaybackBackendFactory backend_factory, VoiceFetcher fetcher) {
  WorkingFolders folders = prepare_working_folders(base_folder, kVoiceTmpFolder);
  auto [tx, rx] = make_channel<VoiceCommand>();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
  // The context takes copies of the session path and of the counter pointer, because both
  // originals are moved into the handle below.
  VoiceThreadContext context{folders.session,    std::move(on_event), std::move(backend_factory),
                             std::move(fetcher), generation,          &system_clock()};
  std::thread thread = spawn_named(
      "qov-voice",
      [rx = std::make_shared<Receiver<VoiceCommand>>(std::move(rx)), context = std::move(context)]() mutable {
        voice_thread_main(std::move(*rx), std::move(context));
      },
      "spawn qov-voice");
  return VoicePlayer(std::move(tx), std::move(folders), std::move(generation), std::move(thread));
}

VoicePlayer start_voice_player(const std::filesystem::path& base_folder, std::string portal_url,
                               PlaybackCallback on_event) {
  VoiceFetcher fetcher = [portal = std::move(portal_url)](std::string_view url, std::uint64_t limit) {
    return fetch_voice_file(portal, url, limit);
  };
  return start_voice_player_thread(
      base_folder, std::move(on_event), [] { return new_playback_backend(); }, std::move(fetcher));
}

std::optional<std::uint64_t> player_request_play(VoicePlayer& player, VoicePlayRequest request,
                                                 std::string url, bool check,
                                                 std::uint64_t expected_generation) {
  const VoiceGeneration& counter = player.generation();
  if (!counter) return std::nullopt;
  std::uint64_t generation = 0;
  if (check) {
    std::uint64_t expected = expected_generation;
    // The compare and the increment are one atomic step. With expected 7 and the counter at 7, it
    // becomes 8 and the request carries 8; with the counter already at 9, nothing is sent and no
    // request id is used up.
    if (!counter->compare_exchange_strong(expected, expected_generation + 1)) return std::nullopt;
    generation = expected_generation + 1;
  } else {
    generation = counter->fetch_add(1) + 1;
  }
  std::uint64_t request_id = player.next_request_id();
  (void)player.sender().send(VoicePlay{std::move(request), std::move(url), request_id, generation});
  return request_id;
}

void player_stop(VoicePlayer& player) {
  // Raised before the send: a fetch or open in progress goes stale at once, while the Stop command
  // waits in the channel until that work returns.
  if (player.generation()) player.generation()->fetch_add(1);
  (void)player.sender().send(VoiceStop{});
}

std::uint64_t player_fail(VoicePlayer& player, VoicePlayRequest request, std::string message) {
  std::uint64_t request_id = player.next_request_id();
  // fetch_add returns the old value, so adding 1 gives the generation this command itself has just
  // made current.
  std::uint64_t generation = player.generation() ? player.generation()->fetch_add(1) + 1 : 0;
  (void)player.sender().send(VoiceFail{std::move(request), std::move(message), request_id, generation});
  return request_id;
}

std::uint64_t player_play_local(VoicePlayer& player, VoicePlayRequest request, std::string path) {
  std::uint64_t request_id = player.next_request_id();
  std::uint64_t generation = player.generation() ? player.generation()->fetch_add(1) + 1 : 0;
  (void)player.sender().send(VoicePlayLocal{std::move(request), std::move(path), request_id, generation});
  return request_id;
}

// The thread must be joined before the folders are released, since until then it may still write
// or delete files there. The join also waits for a fetch that is already running, as nothing here
// interrupts it.
void player_shutdown(VoicePlayer& player) {
  if (!player.thread_) return;  // moved from, or already shut down
  player_stop(player);
  (void)player.sender_.send(VoiceQuit{});
  if (player.thread_->joinable()) player.thread_->join();
  player.thread_.reset();
  release_working_folders(player.folders_);
}

}  // namespace qov
