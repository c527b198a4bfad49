#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/child_process.hpp"

namespace zelvik::test {

// A game that an earlier launcher, now gone, started in a game folder: a
// sleeping process that holds the folder's game hold (and, given one, the
// hold beside a managed Java runtime folder) through the descriptors it was
// started with, as a launched game does; no launcher of this process knows
// it. Killed outright (nothing runs on its way out) and reaped at the end.
// Its hold is named as a launcher of another process names it, or `hold_name`.
class OtherLaunchersGame {
 public:
  explicit OtherLaunchersGame(const std::filesystem::path& game_folder,
                              const std::string& profile_id = "zelvik-rp",
                              const std::optional<std::filesystem::path>& runtime_folder = std::nullopt,
                              const std::optional<std::string>& hold_name = std::nullopt);
  ~OtherLaunchersGame();
  OtherLaunchersGame(const OtherLaunchersGame&) = delete;
  OtherLaunchersGame& operator=(const OtherLaunchersGame&) = delete;

  // Kills and reaps it now.
  void kill();

 private:
  std::optional<platform::ChildProcess> game_;
};

}  // namespace zelvik::test
