#include "shell/gtk/page_events.hpp"

#include <nlohmann/json.hpp>

#include "shell/gtk/main_thread.hpp"

namespace zelvik {

void PageEvents::unlistened(const std::string& event) {
  auto found = listeners_.find(event);
  if (found != listeners_.end() && --found->second <= 0) listeners_.erase(found);
}

void PageEvents::emit(std::string_view event, std::string payload_json) {
  run_on_main([this, event = std::string(event), payload = std::move(payload_json)] {
    if (!view_ || !listeners_.contains(event)) return;
    using nlohmann::json;
    const std::string script = "window.__ZELVIK__&&window.__ZELVIK__._emit(" +
                               json(event).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
                               json(payload).dump(-1, ' ', false, json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

}  // namespace zelvik
