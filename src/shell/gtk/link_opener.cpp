#include "shell/gtk/link_opener.hpp"

#include <glib.h>

#include <future>

#include "engine/core/links/open_external.hpp"
#include "shell/gtk/external_window.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zelvik {

void install_external_window_opener() {
  set_external_window_opener([](const ParsedLink& link) -> Status {
    // Windows live on the main thread; a command on a worker waits for it.
    if (g_main_context_is_owner(g_main_context_default())) return open_external_window(link.url);
    auto done = std::make_shared<std::promise<Status>>();
    auto answer = done->get_future();
    // The job holds the only reference: dropped unrun at the launcher's end,
    // it breaks the promise and the wait ends.
    run_on_main([done = std::move(done), url = link.url] { done->set_value(open_external_window(url)); });
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return fail(std::string(kNoWayToOpenLinkText));
    }
  });
}

void open_link_outside(std::string_view url) { (void)open_external_link(url); }

}  // namespace zelvik
