/*
 * Batches events for the page and keeps call answers in order behind them. emit() posts a job that
 * queues an event, and wait() parks the page's request; once both are there, deliver() sends the
 * batch and then the held answers. Posted jobs share the state, so they can still run after the
 * PageEvents object is gone.
 */
#include "shell/model/page_events.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace zelvik {
namespace {

std::string json_text(const std::string& text) {
  using nlohmann::json;
  // Invalid UTF-8 is replaced; the default handler would throw.
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

struct PageEvents::State {
  bool view = false;
  std::map<std::string, int> listeners;
  bool page_asks = false;  // the current page has asked for events
  // The events not yet handed over, as the JSON array's text without its
  // closing bracket ("" when none), and the answers held behind them.
  std::string queued;
  std::vector<std::function<void()>> held;
  PageAnswer waiting;

  void answer_waiting(const std::string& text) {
    if (!waiting) return;
    // The slot is emptied before the call, so the answer is used once even if the call leads back
    // here.
    std::exchange(waiting, nullptr)(text);
  }

  void send_held() {
    auto sends = std::exchange(held, {});
    for (auto& send : sends) send();
  }

  void deliver() {
    if (queued.empty() || !waiting) return;
    queued += ']';
    answer_waiting(std::exchange(queued, {}));
    send_held();
  }

  void page_replaced() {
    page_asks = false;
    // Events for the old page are dropped, but the answers held behind them still go out.
    queued.clear();
    answer_waiting("[]");
    send_held();
  }
};

void PageEvents::Order::after_queued(std::function<void()> send) const {
  const auto state = state_.lock();
  // With an empty queue, or once the state is gone, there is nothing to wait for.
  if (state && !state->queued.empty()) {
    state->held.push_back(std::move(send));
  } else {
    send();
  }
}

PageEvents::PageEvents(MainThreadPost post) : state_(std::make_shared<State>()), post_(std::move(post)) {}

PageEvents::~PageEvents() { attach(false); }

void PageEvents::attach(bool view) {
  auto& state = *state_;
  state.view = view;
  if (!view) state.page_replaced();
}

void PageEvents::page_replaced() { state_->page_replaced(); }

void PageEvents::listened(const std::string& event) { ++state_->listeners[event]; }

void PageEvents::unlistened(const std::string& event) {
  auto& listeners = state_->listeners;
  auto found = listeners.find(event);
  // Two listens and one unlisten leave a count of 1, so the event still flows; the next unlisten
  // removes the name.
  if (found != listeners.end() && --found->second <= 0) listeners.erase(found);
}

void PageEvents::emit(std::string_view event, std::string payload_json) {
  post_([state = state_, event = std::string(event), payload = std::move(payload_json)] {
    // Checked when the job runs, not when emit() is called, so only the main thread touches the
    // state.
    if (!state->view || !state->page_asks || !state->listeners.contains(event)) return;
    // Events "a" with payload 1 and "b" with payload 2 build [["a","1"],["b","2"] and deliver()
    // adds the last bracket. The payload is encoded as a string because the page parses it
    // separately.
    state->queued += state->queued.empty() ? "[[" : ",[";
    state->queued += json_text(event);
    state->queued += ',';
    state->queued += json_text(payload);
    state->queued += ']';
    state->deliver();
  });
}

void PageEvents::wait(PageAnswer answer) {
  auto& state = *state_;
  // Only one request can stand, so a newer one releases the older with an empty batch.
  state.answer_waiting("[]");
  state.waiting = std::move(answer);
  if (!state.view) {
    state.answer_waiting("[]");
    return;
  }
  state.page_asks = true;
  // Events queued since the last batch go out at once; otherwise the request stays parked.
  state.deliver();
}

PageEvents::Order PageEvents::order() const {
  Order order;
  order.state_ = state_;
  return order;
}

}  // namespace zelvik
