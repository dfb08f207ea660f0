#pragma once
// Stand-ins for what the worker starts and talks to, for tests of the worker:
//
//   auto sink = std::make_shared<RecordingSink>();      // every posted WorkerEvent, in order
//   auto events = sink->drain();                         // takes them out
//   EXPECT_EQ(event_names(events), (std::vector<std::string>{"SessionReady", ...}));
//   auto* chats = find_event<ev::ChatsLoaded>(events);   // first of that kind, or nullptr
//
// FakeMedia records what the worker asked of the voice player and the recorder; FakeNotifications
// records the notification calls. Both keep their logs in shared objects, so a test can read them
// after the worker took ownership of the ports.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker/event_sink.hpp"
#include "worker/media_ports.hpp"

namespace qov::test {

class RecordingSink final : public WorkerEventSink {
 public:
  void post(WorkerEvent event) override;
  std::vector<WorkerEvent> drain();
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::deque<WorkerEvent> events_;
};

std::vector<std::string> event_names(const std::vector<WorkerEvent>& events);

template <class T>
const T* find_event(const std::vector<WorkerEvent>& events) {
  for (const WorkerEvent& e : events)
    if (const T* p = std::get_if<T>(&e)) return p;
  return nullptr;
}
template <class T>
std::vector<T> events_of(const std::vector<WorkerEvent>& events) {
  std::vector<T> out;
  for (const WorkerEvent& e : events)
    if (const T* p = std::get_if<T>(&e)) out.push_back(*p);
  return out;
}

// What the worker did with the media threads, as short lines ("voice.stop", "recorder.cancel", ...).
struct MediaLog {
  std::mutex mu;
  std::vector<std::string> calls;
  int voice_started = 0;
  int recorder_started = 0;
  int voice_released = 0;
  int recorder_released = 0;
  std::vector<std::string> take();
  void add(std::string line);
};

// Calls of the notification state ("note dialog=id", "chat_list n open=dialog or -",
// "messages dialog n").
struct NotificationLog {
  std::mutex mu;
  std::vector<std::string> calls;
  int states_made = 0;
  int states_released = 0;
  std::optional<std::string> notice;  // what the next state reports on enabling
  std::vector<std::string> take();
  void add(std::string line);
};

// Factories of fake media threads and notification states writing into the two logs.
WorkerThreads fake_worker_threads(std::shared_ptr<MediaLog> media, std::shared_ptr<NotificationLog> notes);

}  // namespace qov::test
