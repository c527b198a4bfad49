#include "shell/gtk/script_answer.hpp"

namespace zelvik {

void reply_with_text(WebKitScriptMessageReply* reply, const std::string& text) {
  // Kept for the life of the process.
  static JSCContext* const engine = jsc_context_new();
  JSCValue* value = jsc_value_new_string(engine, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace zelvik
