#pragma once
#include <fmt/format.h>

#include <exception>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "engine/core/runtime/worker_pool.hpp"

namespace zelvik {

// Why a blocking step never ran.
inline constexpr std::string_view kBlockingJobDroppedText = "лаунчер закрывается";

// The failure of a blocking step that ended by an exception instead of a result.
inline std::string background_task_failure_text(std::string_view what) {
  return fmt::format("Фоновая задача прервалась: {}", what);
}

// Runs `job` on the blocking pool and waits for it. The job's own result comes
// back as it is; an exception that escapes the job becomes the failure text.
// Never call this from a job of the blocking pool itself.
template <class Job>
auto call_on_blocking_pool(Job job) -> Result<std::invoke_result_t<Job>> {
  using Value = std::invoke_result_t<Job>;
  auto promise = std::make_shared<std::promise<Result<Value>>>();
  auto future = promise->get_future();
  blocking_pool().post([promise, job = std::move(job)]() mutable {
    try {
      if constexpr (std::is_void_v<Value>) {
        job();
        promise->set_value(Result<Value>{});
      } else {
        promise->set_value(Result<Value>(job()));
      }
    } catch (const std::exception& error) {
      promise->set_value(fail(background_task_failure_text(error.what())));
    } catch (...) {
      promise->set_value(fail(background_task_failure_text("неизвестная ошибка")));
    }
  });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The launcher is ending: the pool dropped the job unrun.
    return fail(background_task_failure_text(kBlockingJobDroppedText));
  }
}

}  // namespace zelvik
