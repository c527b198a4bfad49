#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/runtime/running_games.hpp"
#include "platform/process_group.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik::test {

// A real game stand-in on the running-game list: a sleeping process leading
// its own process group, registered for a profile (and the Java it runs on)
// as the launch registers a game. At the end it is killed and leaves the list
// and its stop mark.
class RunningGame {
 public:
  explicit RunningGame(const std::string& profile_id = "zelvik-rp", std::filesystem::path java = {});
  ~RunningGame();
  RunningGame(const RunningGame&) = delete;
  RunningGame& operator=(const RunningGame&) = delete;

  uint32_t pid() const { return static_cast<uint32_t>(child_.pid()); }
  // Waits for the game's end as its watcher does; the exit code.
  int wait();

 private:
  SpawnedProcess child_;
  std::shared_ptr<platform::ProcessGroupLeader> leader_;
};

}  // namespace zelvik::test
