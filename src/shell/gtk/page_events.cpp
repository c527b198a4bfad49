#include "shell/gtk/page_events.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/script_answer.hpp"

namespace zelvik {
namespace {

// WebKit turns every message between the page and the launcher into a value
// of a JavaScript engine of its own, one in each process, and drops that
// engine after 10 s without a message. The main screen asks for the server's
// status every 30 s, so each answer built both engines anew and tore them
// down 10 s later: some 30-40 ms of CPU a time against a few with them kept.
// While the page can be seen its standing request for events is renewed
// whenever it has sent nothing for a little less than that (each renewal
// wakes both processes: none while the page speaks anyway); hidden, the page
// asks nothing, nothing is renewed, and the engines go.
constexpr guint kRenewalMs = 9000;

bool can_be_seen(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_get_mapped(widget)) return false;
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

std::string json_text(const std::string& text) {
  using nlohmann::json;
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

struct PageEvents::State {
  WebKitWebView* view = nullptr;
  std::map<std::string, int> listeners;
  bool page_asks = false;  // the current page has asked for events
  // The events not yet handed over, as the JSON array's text without its
  // closing bracket ("" when none), and the answers held behind them.
  std::string queued;
  std::vector<std::function<void()>> held;
  WebKitScriptMessageReply* waiting = nullptr;
  guint renewal = 0;  // the timer that renews the standing request

  void answer_waiting(const std::string& text) {
    if (!waiting) return;
    reply_with_text(waiting, text);
    webkit_script_message_reply_unref(std::exchange(waiting, nullptr));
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

  // The renewal comes kRenewalMs after the page's last message. A hidden
  // page has nothing to keep: the timer stops until the page speaks again
  // (shown again, the main screen asks for the server's status).
  void arm_renewal() {
    if (renewal != 0) g_source_remove(std::exchange(renewal, 0));
    if (!view) return;
    renewal = g_timeout_add(
        kRenewalMs,
        +[](gpointer data) -> gboolean {
          auto& state = *static_cast<State*>(data);
          state.renewal = 0;
          if (!can_be_seen(state.view)) return G_SOURCE_REMOVE;
          // The page asks again at once on "null": no events, not dropped.
          if (state.queued.empty()) state.answer_waiting("null");
          state.arm_renewal();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void page_replaced() {
    page_asks = false;
    queued.clear();
    answer_waiting("[]");
    send_held();
  }
};

void PageEvents::Order::after_queued(std::function<void()> send) const {
  const auto state = state_.lock();
  if (state && !state->queued.empty()) {
    state->held.push_back(std::move(send));
  } else {
    send();
  }
}

PageEvents::PageEvents() : state_(std::make_shared<State>()) {}

PageEvents::~PageEvents() { attach(nullptr); }

void PageEvents::attach(WebKitWebView* view) {
  auto& state = *state_;
  state.view = view;
  state.arm_renewal();
  if (!view) state.page_replaced();
}

void PageEvents::page_spoke() { state_->arm_renewal(); }

void PageEvents::page_replaced() { state_->page_replaced(); }

void PageEvents::listened(const std::string& event) { ++state_->listeners[event]; }

void PageEvents::unlistened(const std::string& event) {
  auto& listeners = state_->listeners;
  auto found = listeners.find(event);
  if (found != listeners.end() && --found->second <= 0) listeners.erase(found);
}

void PageEvents::emit(std::string_view event, std::string payload_json) {
  run_on_main([state = state_, event = std::string(event), payload = std::move(payload_json)] {
    if (!state->view || !state->page_asks || !state->listeners.contains(event)) return;
    state->queued += state->queued.empty() ? "[[" : ",[";
    state->queued += json_text(event);
    state->queued += ',';
    state->queued += json_text(payload);
    state->queued += ']';
    state->deliver();
  });
}

void PageEvents::wait(WebKitScriptMessageReply* reply) {
  auto& state = *state_;
  state.arm_renewal();
  state.answer_waiting("[]");
  state.waiting = webkit_script_message_reply_ref(reply);
  if (!state.view) {
    state.answer_waiting("[]");
    return;
  }
  state.page_asks = true;
  state.deliver();
}

PageEvents::Order PageEvents::order() const {
  Order order;
  order.state_ = state_;
  return order;
}

}  // namespace zelvik
