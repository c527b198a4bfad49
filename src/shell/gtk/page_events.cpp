#include "shell/gtk/page_events.hpp"

#include <nlohmann/json.hpp>

#include "shell/gtk/main_thread.hpp"

namespace zelvik {

void PageEvents::emit(std::string_view event, std::string payload_json) {
  using nlohmann::json;
  std::string script = "window.__ZELVIK__&&window.__ZELVIK__._emit(" +
                       json(std::string(event)).dump(-1, ' ', false, json::error_handler_t::replace) + "," +
                       json(std::move(payload_json)).dump(-1, ' ', false, json::error_handler_t::replace) +
                       ")";
  run_on_main([this, script = std::move(script)] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

}  // namespace zelvik
