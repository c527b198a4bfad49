#include "shell/gtk/page_events.hpp"

#include "shell/gtk/main_thread.hpp"

namespace zelvik {
namespace {

// One fixed function body for every event: the name and the payload's JSON
// text travel as its arguments. With a script text per event (the payload
// inside it) the web process piled up every text until its collector ran:
// hundreds of megabytes while a game's live log streamed to a listener.
constexpr const char* kEmitBody = "window.__ZELVIK__ && window.__ZELVIK__._emit(event, payload);";

}  // namespace

void PageEvents::unlistened(const std::string& event) {
  auto found = listeners_.find(event);
  if (found != listeners_.end() && --found->second <= 0) listeners_.erase(found);
}

void PageEvents::emit(std::string_view event, std::string payload_json) {
  run_on_main([this, event = std::string(event), payload = std::move(payload_json)] {
    if (!view_ || !listeners_.contains(event)) return;
    // GVariant strings must be UTF-8; the page gets U+FFFD for anything else.
    const auto text = [](const std::string& value) {
      if (g_utf8_validate(value.data(), gssize(value.size()), nullptr)) return g_variant_new_string(value.c_str());
      char* valid = g_utf8_make_valid(value.data(), gssize(value.size()));
      GVariant* made = g_variant_new_string(valid);
      g_free(valid);
      return made;
    };
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "event", text(event));
    g_variant_dict_insert_value(&arguments, "payload", text(payload));
    webkit_web_view_call_async_javascript_function(view_, kEmitBody, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace zelvik
