/*
 * Wires an App to recording fakes and drives it one message at a time on the calling thread. A
 * test constructs AppHarness, adjusts `init` if needed, calls `start` once and then uses `step`,
 * `event` or the shortcuts built on them; `app` is null until `start` has run. The fakes append
 * what they are asked to public vectors and answer from public switches. The harness keeps shared
 * pointers to the same fakes it puts into `init`, so a test can still read and change them after
 * `init` has been moved into the application.
 */
#pragma once
// Drives the application state without a window: fakes for every seam (a command sink that can be
// made to fail, the avatar requests, the fast history, the media controls), a manual clock and
// deterministic UUIDs. Every step runs the invariant checker:
//   - message ids unique and ascending;
//   - each pending local id has its record;
//   - at most one attachment is being sent, at most 20 queued;
//   - at most 8 mention suggestions; forward keys drawn from the dialog's counter, no forward in
//     flight with the dialog closed; the playback shown is the newest request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/app_update.hpp"
#include "app/start.hpp"
#include "app/ui_message.hpp"
#include "util/clock.hpp"

namespace qov::testing {

class FakeCommandSink final : public CommandSink {
 public:
  bool send(WorkerCommand command) override {
    // A refused command is not recorded, so `sent` holds accepted commands only. FakeAvatarSink
    // differs: it records the request first and refuses afterwards.
    if (fail) return false;
    sent.push_back(std::move(command));
    return true;
  }
  // The commands of one kind sent since the last `clear`.
  template <class T>
  std::vector<T> of() const {
    // Copies the matching commands in the order they were sent. The result is a snapshot and stays
    // valid after `clear` or further sends.
    std::vector<T> out;
    for (const WorkerCommand& c : sent) {
      if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
    }
    return out;
  }
  template <class T>
  std::size_t count() const {
    return of<T>().size();
  }
  void clear() { sent.clear(); }

  std::vector<WorkerCommand> sent;
  bool fail = false;  // the worker is gone
};

class FakeAvatarSink final : public AvatarRequestSink {
 public:
  bool request(std::string url) override {
    urls.push_back(std::move(url));
    return !fail;
  }
  std::vector<std::string> urls;
  bool fail = false;
};

// Records what is asked of it and never blocks. The generation and time limit of a wait are noted
// but not honoured.
class FakeHistory final : public FastHistoryLink {
 public:
  void request_open(const std::string& dialog_id, std::uint64_t generation) override {
    opens.emplace_back(dialog_id, generation);
  }
  void set_user(std::optional<std::int64_t> user_id) override { users.push_back(user_id); }
  bool wait_answer(std::uint64_t generation, std::chrono::milliseconds limit) override {
    waits.emplace_back(generation, limit);
    // Runs on the caller's thread before the wait returns, so a test can change state at the very
    // point where the application believes it is waiting. True is returned whatever the callback
    // did.
    if (on_wait) on_wait();
    return true;
  }
  std::vector<std::pair<std::string, std::uint64_t>> opens;
  std::vector<std::optional<std::int64_t>> users;
  std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>> waits;
  std::function<void()> on_wait;  // runs inside the wait: what the history thread does meanwhile
};

// Counts or lists the calls without simulating a player: a stop does not reset `generation`, which
// stays empty until the test sets it.
class FakeMedia final : public MediaLink {
 public:
  void player_stop() override { ++stops; }
  void player_pause(const std::string& d) override { pauses.push_back(d); }
  void player_resume(const std::string& d) override { resumes.push_back(d); }
  void player_seek(const SeekTarget& t) override { seeks.push_back(t); }
  std::optional<std::uint64_t> player_generation() override { return generation; }
  void recorder_stop() override { ++recorder_stops; }
  void recorder_cancel() override { ++recorder_cancels; }
  int stops = 0;
  int recorder_stops = 0;
  int recorder_cancels = 0;
  std::vector<std::string> pauses, resumes;
  std::vector<SeekTarget> seeks;
  std::optional<std::uint64_t> generation;
};

// "00000000-0000-4000-8000-000000000001", "…002", …
inline UuidSource counting_uuids(std::shared_ptr<int> counter) {
  // Copies of the returned function share the counter, so numbers do not repeat between them. The
  // increment comes first, which makes the first UUID end in 1. The text is 36 characters long and
  // fits the buffer with its terminator.
  return [counter] {
    char buf[40];
    std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", ++*counter);
    return std::string(buf);
  };
}

// Uses non-fatal expectations throughout, so one bad step reports each broken rule instead of only
// the first.
inline void check_invariants(const App& app) {
  for (std::size_t i = 1; i < app.messages.size(); ++i) {
    // Strictly less, so one comparison covers both order and uniqueness. A list with fewer than
    // two messages passes.
    EXPECT_LT(app.messages[i - 1].id, app.messages[i].id) << "message ids not unique and ascending at " << i;
  }
  for (std::int64_t local : app.pending_local_ids) {
    bool found = false;
    // A message still being sent sits in the list under its negated local id: pending id 5 needs a
    // message with id -5.
    for (const ChatMessage& m : app.messages) found = found || m.id == -local;
    EXPECT_TRUE(found) << "pending local id " << local << " has no record";
  }
  int sending = 0;
  for (const AttachmentEntry& e : app.attachments.entries) {
    sending += std::holds_alternative<attachment::Sending>(e.state) ? 1 : 0;
  }
  EXPECT_LE(sending, 1) << "more than one attachment is being sent";
  EXPECT_LE(app.attachments.entries.size(), 20u) << "more than 20 attachments queued";
  EXPECT_LE(app.mentions.suggestions.size(), 8u) << "more than 8 mention suggestions";
  // Keys come from the counter, so none can be ahead of it. Being behind is fine, as the counter
  // may have moved on for a later request.
  EXPECT_LE(app.forward.request_key, app.forward.next_key) << "a forward key was not drawn from the counter";
  if (app.forward.pending_search) {
    EXPECT_LE(app.forward.pending_search->request_key, app.forward.next_key) << "a search key not drawn";
  }
  // Closing the dialog has to end the sending state as well.
  EXPECT_FALSE(app.forward.sending && !app.forward.open()) << "a forward in flight with the dialog closed";
  if (app.playback) {
    EXPECT_EQ(app.playback->request_id, app.playback_sequence) << "an older playback is shown";
  }
  if (!app.open_dialog_id) {
    EXPECT_TRUE(app.messages.empty()) << "messages shown with no dialog open";
    EXPECT_FALSE(app.rename_text) << "a rename field with no dialog open";
  }
  const MemberEditor& me = app.member_editor;
  if (me.in_flight) {
    // The counter is raised before an id is used, so valid ids run from 1 to its current value.
    // Zero would mean that the id was never drawn.
    EXPECT_TRUE(me.in_flight->request_id >= 1 && me.in_flight->request_id <= me.update_seq)
        << "a member update id not drawn from its counter";
  }
  EXPECT_FALSE(me.searching && !me.adding) << "a member search outside adding mode";
  EXPECT_FALSE(!me.selection.empty() && !me.adding) << "a member selection outside adding mode";
  const DescriptionEditor& de = app.description_editor;
  if (de.in_flight) {
    EXPECT_TRUE(de.editing) << "a description save with the editor closed";
    EXPECT_TRUE(de.in_flight->request_id >= 1 && de.in_flight->request_id <= de.request_counter)
        << "a description save id not drawn from its counter";
  }
  // Both pickers follow the same rule. Inserting into the set reports false for an id already
  // seen, which marks the user as selected twice.
  for (const auto* list : {&app.new_chat.selected, &me.selection}) {
    std::set<std::int64_t> ids;
    for (const User& u : *list) EXPECT_TRUE(ids.insert(u.id).second) << "user " << u.id << " selected twice";
  }
}

inline User make_user(std::int64_t id, std::string name) {
  User u;
  u.id = id;
  u.name = std::move(name);
  return u;
}

inline Chat make_chat(std::string dialog_id, std::int64_t date = 0, std::string avatar = {}) {
  Chat c;
  c.dialog_id = std::move(dialog_id);
  // Reads the member, not the parameter: the parameter has been moved from one line earlier.
  c.title = "Чат " + c.dialog_id;
  c.date_last_activity = date;
  c.avatar = std::move(avatar);
  return c;
}

inline ChatMessage make_message(std::string dialog_id, std::int64_t id, std::int64_t author,
                                std::string text) {
  ChatMessage m;
  m.dialog_id = std::move(dialog_id);
  m.id = id;
  m.author_id = author;
  m.text = std::move(text);
  return m;
}

// The environment in `init` points at `clock`, and its callbacks capture `this`, so a harness must
// stay at its address once constructed. `app` is the last member and is therefore destroyed first,
// while the clock and the vectors it may use still exist.
struct AppHarness {
  AppHarness() {
    commands = std::make_shared<FakeCommandSink>();
    avatars = std::make_shared<FakeAvatarSink>();
    history = std::make_shared<FakeHistory>();
    media = std::make_shared<FakeMedia>();
    init.commands = commands;
    init.avatar_requests = avatars;
    init.fast_history = history;
    init.media_controls = media;
    init.dialog_generation = generation;
    init.env.clock = &clock;
    init.env.new_uuid = counting_uuids(uuid_counter);
    init.env.open_link = [this](const std::string& url) { opened_links.push_back(url); };
    init.env.save_position = [this](std::int32_t x, std::int32_t y) { saved_positions.emplace_back(x, y); };
  }

  // Builds the state from `init` (adjust it first); returns the boot's tasks.
  AppTask start() {
    // Moves `init` away, so later changes to it have no effect and a second call would start from
    // a moved-from value. Change the fakes through the shared pointers instead.
    AppStart s = start_app(std::move(init));
    app = std::make_unique<App>(std::move(s.app));
    check_invariants(*app);
    return std::move(s.tasks);
  }

  // Applies one message and returns the resulting task without running it. Effects therefore
  // happen only if the test feeds their outcome back in as another message.
  AppTask step(UiMessage m) {
    AppTask t = app_update(*app, std::move(m));
    check_invariants(*app);
    return t;
  }
  AppTask event(WorkerEvent e) { return step(msg::WorkerEvent{std::move(e)}); }

  // SessionReady for `user` with the given session UUID.
  void sign_in(const User& user, std::string session = "session-1") {
    event(ev::SessionReady{user, std::move(session)});
  }
  // A sidebar click and the worker's confirmation of that switch.
  void open_dialog(const std::string& dialog_id) {
    step(msg::OpenDialog{dialog_id});
    // The generation is read after the click has been processed, so the confirmation carries the
    // value current by then and not the one from before the switch.
    event(ev::DialogSwitched{dialog_id, generation.current()});
  }
  void type(const std::string& text) {
    ui::EditorAction a;
    a.text = text;
    // Cursor and anchor both go to the end, which means no selection. The position counts bytes,
    // so three Cyrillic letters give 6. The text replaces the whole content and is not appended.
    a.cursor = a.anchor = text.size();
    a.edit = true;
    step(msg::ComposerAction{a});
  }

  ManualClock clock{1'700'000'000'000};
  std::shared_ptr<int> uuid_counter = std::make_shared<int>(0);
  DialogGeneration generation;
  std::shared_ptr<FakeCommandSink> commands;
  std::shared_ptr<FakeAvatarSink> avatars;
  std::shared_ptr<FakeHistory> history;
  std::shared_ptr<FakeMedia> media;
  std::vector<std::string> opened_links;
  std::vector<std::pair<std::int32_t, std::int32_t>> saved_positions;
  AppInit init;
  std::unique_ptr<App> app;
};

inline ui::WindowEvent window_event(ui::WindowEvent::Kind kind) {
  ui::WindowEvent e;
  e.kind = kind;
  return e;
}

// What a task asks of the runtime, for assertions.
inline bool scrolls_to_end(const AppTask& t, const std::string& id = "message-scroll") {
  for (const auto& e : t.effects) {
    // The id has to match as well: an effect for another scroll area does not count, and the
    // search goes on.
    if (const auto* s = std::get_if<AppTask::ScrollToEnd>(&e); s && s->id == id) return true;
  }
  return false;
}

}  // namespace qov::testing
