#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace zelvik {
namespace {

std::mutex handler_mutex;
std::function<void(std::exception_ptr)> failure_handler;

// The jobs queued and not yet run, and whether the loop has ended; under
// jobs_mutex. Each pending source holds one reference of ours.
std::mutex jobs_mutex;
bool loop_ended = false;
std::set<GSource*> pending_jobs;
// The thread the loop ran on, once it has ended, and the releases other
// threads asked for since, kept for it.
std::thread::id ended_on;
std::vector<std::function<void()>> late_releases;

// Releases at once on the main thread, or keeps the release for it.
void release_here_or_later(std::function<void()> release) {
  {
    std::lock_guard lock(jobs_mutex);
    const bool on_main = g_main_context_is_owner(g_main_context_default()) ||
                         (loop_ended && std::this_thread::get_id() == ended_on);
    if (!on_main) {
      late_releases.push_back(std::move(release));
      return;
    }
  }
  release();
}

// Releases when the job holding it goes: after it has run, or dropped unrun,
// both on the main thread, except a job dropped by the thread that queued it
// once the loop has ended, whose release is then kept.
struct ReleaseOnDrop {
  std::function<void()> release;
  ~ReleaseOnDrop() { release_here_or_later(std::move(release)); }
};

struct MainJob {
  std::function<void()> run;
  GSource* source = nullptr;
};

gboolean run_job(gpointer data) {
  auto* job = static_cast<MainJob*>(data);
  {
    std::lock_guard lock(jobs_mutex);
    if (loop_ended) return G_SOURCE_REMOVE;
    if (pending_jobs.erase(job->source) > 0) g_source_unref(job->source);
  }
  try {
    job->run();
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

void drop_job(gpointer data) { delete static_cast<MainJob*>(data); }

// Attaches `source` to the main context with the job, unless the loop has
// ended: then the job goes at once, unrun.
void queue_job(GSource* source, std::function<void()> job) {
  auto* main_job = new MainJob{std::move(job), source};
  g_source_set_callback(source, run_job, main_job, drop_job);
  {
    std::lock_guard lock(jobs_mutex);
    if (!loop_ended) {
      pending_jobs.insert(source);  // our reference, given back when it runs or goes
      g_source_attach(source, nullptr);
      return;
    }
  }
  g_source_unref(source);  // drops the job with it, outside the lock
}

}  // namespace

void run_on_main(std::function<void()> job) {
  // On the main thread inside the loop: at once, as before any queued job
  // could have been waited for. Anywhere else only ever through the loop;
  // GLib's own invoke would run it on the calling thread once no loop owns
  // the context, as after the loop has ended.
  if (g_main_context_is_owner(g_main_context_default())) {
    MainJob now{std::move(job)};
    {
      std::lock_guard lock(jobs_mutex);
      if (loop_ended) return;
    }
    (void)run_job(&now);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  queue_job(source, std::move(job));
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  queue_job(g_timeout_source_new(guint(delay.count())), std::move(job));
}

void end_main_thread_jobs() {
  std::vector<GSource*> left;
  {
    std::lock_guard lock(jobs_mutex);
    loop_ended = true;
    ended_on = std::this_thread::get_id();
    left.assign(pending_jobs.begin(), pending_jobs.end());
    pending_jobs.clear();
  }
  // Destroyed unrun: a waiter on a job's answer wakes to a broken promise.
  for (GSource* source : left) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

void release_on_main(std::function<void()> release) {
  bool through_loop = false;
  {
    std::lock_guard lock(jobs_mutex);
    through_loop = !loop_ended && !g_main_context_is_owner(g_main_context_default());
  }
  if (!through_loop) {
    release_here_or_later(std::move(release));
    return;
  }
  run_on_main([holder = std::make_shared<ReleaseOnDrop>(std::move(release))] {});
}

void run_late_releases() {
  std::vector<std::function<void()>> late;
  {
    std::lock_guard lock(jobs_mutex);
    late.swap(late_releases);
  }
  for (auto& release : late) release();
}

void set_main_thread_failure_handler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(handler_mutex);
  failure_handler = std::move(handler);
}

}  // namespace zelvik
