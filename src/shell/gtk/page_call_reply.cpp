#include "shell/gtk/page_call_reply.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "engine/core/runtime/event_relay.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace zelvik {

PageCallReply::PageCallReply(WebKitURISchemeRequest* request, PageEvents::Order order)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), order_(std::move(order)) {}

PageCallReply::~PageCallReply() {
  // The last holder may be a worker thread; WebKit objects are released on the main thread.
  auto* request = request_;
  run_on_main([request] { g_object_unref(request); });
}

void PageCallReply::resolve(std::string value_json) { send("{\"ok\":" + value_json + "}"); }

void PageCallReply::reject(std::string text) {
  using nlohmann::json;
  send("{\"err\":" + json(std::move(text)).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
}

void PageCallReply::send(std::string envelope) {
  if (answered_.exchange(true)) return;
  // Through the relay, as the page's events go: once the window has let go
  // of it, an answer that finishes during the end is dropped with them.
  app_events().while_attached([&] {
    auto* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_));
    run_on_main([request, order = order_, envelope = std::move(envelope)]() mutable {
      order.after_queued([request, envelope = std::move(envelope)] {
        answer_page_call(request, envelope);
        g_object_unref(request);
      });
    });
  });
}

}  // namespace zelvik
