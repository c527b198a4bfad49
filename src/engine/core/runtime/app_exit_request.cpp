/*
 * Stores the exit operation in shared process state and runs it on request, if one is set.
 */
#include "engine/core/runtime/app_exit_request.hpp"

namespace zelvik {

void install_app_exit_request(AppExitFn request) { app_exit_requester.set(std::move(request)); }

void request_app_exit(int exit_code) {
  if (auto request = app_exit_requester.get(); request && *request) (*request)(exit_code);
}

}  // namespace zelvik
