#include "engine/game/launch/args_file_removal.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_read_watch.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

struct ArgsFileRemoval::State {
  explicit State(std::filesystem::path file) : path(std::move(file)), watch(path) {}
  std::filesystem::path path;
  platform::FileReadWatch watch;
  std::mutex mutex;
  bool settled = false;  // removed, or found gone
};

namespace {

// The files let go whose removal is still to come.
std::mutex pending_mutex;
std::vector<std::weak_ptr<ArgsFileRemoval::State>> pending;

// Once per file: the removal thread's or the launcher's end, whichever comes first.
void settle(ArgsFileRemoval::State& state, bool remove) {
  std::lock_guard lock(state.mutex);
  if (std::exchange(state.settled, true)) return;
  if (remove) (void)platform::remove_file(state.path);
}

}  // namespace

ArgsFileRemoval::ArgsFileRemoval(std::filesystem::path path, std::chrono::milliseconds lifetime)
    : state_(std::make_shared<State>(std::move(path))) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  thread_ = std::thread([state = state_, deadline] {
    // A file removed or renamed meanwhile is no longer this launch's: its
    // name may already hold the next one.
    settle(*state, state->watch.wait_until(deadline) != platform::FileReadWatch::Outcome::Gone);
  });
}

ArgsFileRemoval::~ArgsFileRemoval() {
  if (!thread_.joinable()) return;
  state_->watch.cancel();
  thread_.join();
}

void ArgsFileRemoval::let_go() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(pending_mutex);
    std::erase_if(pending, [](const auto& state) { return state.expired(); });
    pending.push_back(state_);
  }
  thread_.detach();
}

std::function<void()> ArgsFileRemoval::remover() const {
  return [weak = std::weak_ptr<State>(state_)] {
    if (auto state = weak.lock()) {
      settle(*state, true);
      state->watch.cancel();
    }
  };
}

void remove_pending_args_files() {
  std::vector<std::weak_ptr<ArgsFileRemoval::State>> taken;
  {
    std::lock_guard lock(pending_mutex);
    taken.swap(pending);
  }
  for (const auto& weak : taken) {
    if (auto state = weak.lock()) {
      settle(*state, true);
      state->watch.cancel();
    }
  }
}

}  // namespace zelvik
