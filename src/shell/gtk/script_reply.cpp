/*
 * resolve and reject each build a JSON envelope and meet in send, which lets only the first
 * through to the main thread.
 */
#include "shell/gtk/script_reply.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/script_answer.hpp"

namespace zelvik {

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, PageEvents::Order order)
    : reply_(webkit_script_message_reply_ref(reply)), order_(std::move(order)) {}

ScriptReply::~ScriptReply() {
  // The last holder may be a worker thread; WebKit objects are released on the main thread.
  auto* reply = reply_;
  run_on_main([reply] { webkit_script_message_reply_unref(reply); });
}

// Spliced in unchecked, so value_json must already be valid JSON: 5 gives {"ok":5}.
void ScriptReply::resolve(std::string value_json) { send("{\"ok\":" + value_json + "}"); }

void ScriptReply::reject(std::string text) {
  using nlohmann::json;
  // Invalid UTF-8 becomes U+FFFD; dump's default handler would throw.
  send("{\"err\":" + json(std::move(text)).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
}

void ScriptReply::send(std::string envelope) {
  if (answered_.exchange(true)) return;
  // The job's own reference, since this object may be gone before it runs.
  auto* reply = webkit_script_message_reply_ref(reply_);
  run_on_main([reply, order = order_, envelope = std::move(envelope)]() mutable {
    // Runs at once when no event is queued, otherwise waits in the held list.
    order.after_queued([reply, envelope = std::move(envelope)] {
      reply_with_text(reply, envelope);
      webkit_script_message_reply_unref(reply);
    });
  });
}

}  // namespace zelvik
