#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <mutex>

namespace zelvik {
namespace {

std::mutex handler_mutex;
std::function<void(std::exception_ptr)> failure_handler;

gboolean run_job(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    std::function<void(std::exception_ptr)> handler;
    {
      std::lock_guard lock(handler_mutex);
      handler = failure_handler;
    }
    if (handler) handler(std::current_exception());
  }
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> job) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)),
                             drop_job);
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  GSource* source = g_timeout_source_new(guint(delay.count()));
  g_source_set_callback(source, run_job, new std::function<void()>(std::move(job)), drop_job);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void set_main_thread_failure_handler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(handler_mutex);
  failure_handler = std::move(handler);
}

}  // namespace zelvik
