#include "shell/gtk/script_reply.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "shell/gtk/main_thread.hpp"

namespace zelvik {

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, PageEvents::Order order)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      order_(std::move(order)) {}

ScriptReply::~ScriptReply() {
  // The last holder may be a worker thread; WebKit objects are released on the main thread.
  auto* reply = reply_;
  auto* context = context_;
  run_on_main([reply, context] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

void ScriptReply::resolve(std::string value_json) { send("{\"ok\":" + value_json + "}"); }

void ScriptReply::reject(std::string text) {
  using nlohmann::json;
  send("{\"err\":" + json(std::move(text)).dump(-1, ' ', false, json::error_handler_t::replace) + "}");
}

void ScriptReply::send(std::string envelope) {
  if (answered_.exchange(true)) return;
  auto* reply = webkit_script_message_reply_ref(reply_);
  auto* context = JSC_CONTEXT(g_object_ref(context_));
  run_on_main([reply, context, order = order_, envelope = std::move(envelope)]() mutable {
    order.after_queued([reply, context, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
}

}  // namespace zelvik
