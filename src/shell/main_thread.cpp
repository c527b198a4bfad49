#include "shell/main_thread.hpp"

#include <glib.h>

namespace zelvik {

void run_on_main(std::function<void()> job) {
  auto* data = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(d))();
        } catch (...) {
          // A failing job must not take the event loop down.
        }
        return G_SOURCE_REMOVE;
      },
      data, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

}  // namespace zelvik
