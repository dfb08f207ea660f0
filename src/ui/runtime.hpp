#pragma once
// The runtime of an application with messages of type M: it opens the window, blocks in SDL_WaitEventTimeout
// (no redraw without an event), feeds every message to `update`, runs the returned tasks, rebuilds the view
// and redraws. An application plugs in through `Program<M>`:
//   ui::Program<Msg> p;
//   p.view = [&] { return view(app); };              // reads the state only
//   p.update = [&](Msg m) { return update(app, std::move(m)); };
//   p.boot = first_tasks;
//   return ui::run(settings, std::move(p));
// Tests drive it turn by turn with `Runtime<M>::open` and `pump`.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/element.hpp"
#include "ui/events.hpp"
#include "ui/layout.hpp"
#include "ui/task.hpp"
#include "ui/window.hpp"

namespace qov::ui {

template <class M>
struct Program {
  std::function<Element<M>()> view;
  std::function<Task<M>(M)> update;
  Subscriptions<M> subscriptions;
  Task<M> boot;
  // Called once, right after the first frame has been presented.
  std::function<void()> on_first_frame;
};

template <class M>
class Runtime {
 public:
  static std::expected<std::unique_ptr<Runtime>, std::string> open(const WindowSettings& settings,
                                                                   Program<M> program) {
    auto window = Window::open(settings);
    if (!window) return std::unexpected(window.error());
    std::unique_ptr<Runtime> rt(new Runtime(std::move(*window), std::move(program)));
    rt->start();
    return rt;
  }

  ~Runtime() {
    std::lock_guard lock(background_->mutex);
    background_->alive = false;
  }

  // Waits up to `timeout_ms` (negative: without limit) for events, handles them and redraws.
  // Returns false once the window has closed.
  bool pump(int timeout_ms) {
    if (closed_) return false;
    const bool busy = has_background_results() || window_->holds_input() || !queue_.empty();
    const bool got = window_->wait_events(busy ? 0 : timeout_ms);
    if (!got && !busy) return true;
    for (const KeyEvent& k : window_->take_key_events()) {
      if (program_.subscriptions.keyboard) push(program_.subscriptions.keyboard(k));
    }
    for (const WindowEvent& e : window_->take_window_events()) window_event(e);
    if (window_->close_requested() && !closed_) {
      WindowEvent closed;
      closed.kind = WindowEvent::Kind::Closed;
      window_event(closed);
      closing_ = true;
    }
    poll_stream();
    take_background_results();
    settle();
    if (closing_) closed_ = true;
    return !closed_;
  }

  void run() {
    while (pump(-1)) {
    }
  }

  Window& window() { return *window_; }
  const Node& tree() const { return tree_.node(); }
  bool closed() const { return closed_; }

 private:
  struct BackgroundQueue {
    std::mutex mutex;
    std::vector<M> results;
    bool alive = true;
  };

  Runtime(std::unique_ptr<Window> w, Program<M> p)
      : window_(std::move(w)), program_(std::move(p)), background_(std::make_shared<BackgroundQueue>()) {
    window_->set_binding_router([this](const Handler& h, const KeyPress& k) {
      const Binding<M> b = static_cast<const detail::BindingHandler<M>&>(h).fn(k);
      if (b.kind == Binding<M>::Kind::Custom && b.message) queue_.push_back(*b.message);
      return b.kind == Binding<M>::Kind::Default  ? BindingOutcome::Default
             : b.kind == Binding<M>::Kind::Ignore ? BindingOutcome::Ignore
                                                  : BindingOutcome::Custom;
    });
  }

  void start() {
    for (const WindowEvent& e : window_->take_window_events()) window_event(e);
    run_task(std::move(program_.boot));
    poll_stream();  // what background threads sent before the window could be woken
    settle();
  }

  void push(std::optional<M> m) {
    if (m) queue_.push_back(std::move(*m));
  }

  void window_event(const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Resized) dirty_ = true;
    if (e.kind == WindowEvent::Kind::Opened && program_.subscriptions.window_opened) {
      push(program_.subscriptions.window_opened(kMainWindow));
    }
    if (program_.subscriptions.window_events) push(program_.subscriptions.window_events(kMainWindow, e));
  }

  void poll_stream() {
    if (!program_.subscriptions.stream || stream_ended_) return;
    std::vector<M> got;
    if (program_.subscriptions.stream(got) == StreamStatus::Ended) stream_ended_ = true;
    for (M& m : got) queue_.push_back(std::move(m));
  }

  bool has_background_results() {
    std::lock_guard lock(background_->mutex);
    return !background_->results.empty();
  }

  void take_background_results() {
    std::vector<M> got;
    {
      std::lock_guard lock(background_->mutex);
      got.swap(background_->results);
    }
    for (M& m : got) queue_.push_back(std::move(m));
  }

  // Updates, rebuilds and redraws until no control reports anything more. ImGui settles hover and focus
  // one frame late, so a turn that draws at all draws at least twice.
  void settle() {
    int frames = 0;
    bool changed_any = false;
    for (int round = 0; round < 10; ++round) {
      bool changed = false;
      while (!queue_.empty()) {
        std::vector<M> messages = std::exchange(queue_, {});
        for (M& m : messages) run_task(program_.update(std::move(m)));
        changed = true;
        if (closing_) return;
        // What arrived meanwhile goes into the same frame: an update may have waited for it.
        if (queue_.empty()) poll_stream();
      }
      changed_any = changed_any || changed;
      if (changed || dirty_) rebuild();
      run_deferred();
      if (!queue_.empty()) continue;
      if (frames == 0 && !changed_any && !window_->had_input() && first_frame_done_) return;
      paint();
      ++frames;
      if (queue_.empty() && frames >= 2 && !window_->wants_frame()) return;
    }
  }

  void rebuild() {
    if (program_.view) tree_ = program_.view();
    relayout();
    dirty_ = false;
  }

  void relayout() {
    layout(tree_.node(), window_->size(), window_->metrics(), window_->default_text_size(),
           &window_->lazy_lists());
  }

  void paint() {
    // A lazy list scrolled past the rows it built, or moved by a scroll task after the layout.
    if (window_->needs_layout()) relayout();
    for (Interaction& i : window_->frame(tree_.node())) interact(i);
    if (!first_frame_done_) {
      first_frame_done_ = true;
      if (program_.on_first_frame) program_.on_first_frame();
    }
  }

  void interact(Interaction& i) {
    switch (i.kind) {
      case Interaction::Kind::Press:
      case Interaction::Kind::Submit:
        if (const M* m = detail::message_of<M>(i.handler)) queue_.push_back(*m);
        break;
      case Interaction::Kind::Input:
        queue_.push_back(static_cast<const detail::TextHandler<M>&>(*i.handler).fn(std::move(i.text)));
        break;
      case Interaction::Kind::Action:
        queue_.push_back(static_cast<const detail::ActionHandler<M>&>(*i.handler).fn(std::move(i.action)));
        break;
      case Interaction::Kind::Change:
        queue_.push_back(static_cast<const detail::NumberHandler<M>&>(*i.handler).fn(i.number));
        break;
    }
  }

  void run_task(Task<M> task) {
    for (auto& effect : task.effects) {
      std::visit([this](auto& e) { this->effect(e); }, effect);
    }
  }

  void effect(typename Task<M>::ScrollToEnd& e) { window_->scroll_to_end(e.id); }
  void effect(typename Task<M>::ScrollTo& e) { window_->scroll_to(e.id, e.offset_y); }
  void effect(typename Task<M>::ScrollToRow& e) { window_->scroll_to_row(e.id, e.row); }
  void effect(typename Task<M>::QueryBounds& e) { deferred_.push_back(std::move(e)); }
  void effect(typename Task<M>::Focus& e) { window_->focus(e.key); }
  void effect(typename Task<M>::WriteClipboard& e) { window_->write_clipboard(e.text); }
  void effect(typename Task<M>::RaiseWindow&) { window_->raise(); }
  void effect(typename Task<M>::CloseWindow&) { closing_ = true; }
  void effect(typename Task<M>::Deliver& e) { queue_.push_back(std::move(e.message)); }
  void effect(typename Task<M>::QueryWindowHandle& e) {
    if (e.then) queue_.push_back(e.then(window_->native_handle()));
  }
  void effect(typename Task<M>::QueryScaleFactor& e) {
    if (e.then) queue_.push_back(e.then(window_->scale_factor()));
  }
  void effect(typename Task<M>::Background& e) {
    if (!e.work) return;
    std::thread([queue = background_, work = std::move(e.work)] {
      std::optional<M> m = work();
      if (!m) return;
      {
        std::lock_guard lock(queue->mutex);
        if (!queue->alive) return;
        queue->results.push_back(std::move(*m));
      }
      wake_ui();
    }).detach();
  }

  // Bounds queries read the tree laid out after the update that asked for them.
  void run_deferred() {
    while (!deferred_.empty()) {
      std::vector<typename Task<M>::QueryBounds> now = std::exchange(deferred_, {});
      for (auto& q : now) {
        std::vector<std::optional<WidgetBounds>> found;
        for (const std::string& id : q.ids) {
          const Node* n = find_node_by_id(tree_.node(), id);
          if (n == nullptr) {
            found.emplace_back();
            continue;
          }
          WidgetBounds b{n->bounds, n->bounds};
          if (n->kind == NodeKind::Scrollable) b.content.height = n->content_height;
          found.emplace_back(b);
        }
        if (q.then) run_task(q.then(found));
      }
    }
  }

  static constexpr WindowId kMainWindow = 1;

  std::unique_ptr<Window> window_;
  Program<M> program_;
  std::shared_ptr<BackgroundQueue> background_;
  Element<M> tree_;
  std::vector<M> queue_;
  std::vector<typename Task<M>::QueryBounds> deferred_;
  bool dirty_ = true;
  bool closing_ = false;
  bool closed_ = false;
  bool stream_ended_ = false;
  bool first_frame_done_ = false;
};

// Opens the window and runs the application until its window closes.
template <class M>
std::expected<void, std::string> run(const WindowSettings& settings, Program<M> program) {
  auto rt = Runtime<M>::open(settings, std::move(program));
  if (!rt) return std::unexpected(rt.error());
  (*rt)->run();
  return {};
}

}  // namespace qov::ui
