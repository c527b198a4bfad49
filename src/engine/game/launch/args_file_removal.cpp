#include "engine/game/launch/args_file_removal.hpp"

#include "platform/file_read_watch.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

struct ArgsFileRemoval::State {
  explicit State(std::filesystem::path file) : path(std::move(file)), watch(path) {}
  std::filesystem::path path;
  platform::FileReadWatch watch;
};

ArgsFileRemoval::ArgsFileRemoval(std::filesystem::path path, std::chrono::milliseconds lifetime)
    : state_(std::make_shared<State>(std::move(path))) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  thread_ = std::thread([state = state_, deadline] {
    // A file removed or renamed meanwhile is no longer this launch's: its
    // name may already hold the next one.
    if (state->watch.wait_until(deadline) != platform::FileReadWatch::Outcome::Gone) {
      (void)platform::remove_file(state->path);
    }
  });
}

ArgsFileRemoval::~ArgsFileRemoval() {
  if (!thread_.joinable()) return;
  state_->watch.cancel();
  thread_.join();
}

void ArgsFileRemoval::let_go() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace zelvik
