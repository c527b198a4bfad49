#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/game/launch/game_output.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// How long the game's last output may take to reach the launch log once the
// game has ended, before what is there is read: a program the game started
// may hold the pipes open for as long as it runs.
inline constexpr std::chrono::milliseconds kOutputDrainLimit{3000};

// Tells when the readers of a game's output pipes are done: a reader lets go
// of its pipe only after its last line is in the launch log.
class OutputDrain {
 public:
  void opened();
  void closed();
  // Waits until every pipe is closed; false when `limit` passed first (a
  // program the game started may still hold a pipe open).
  bool wait(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_ = 0;
};

// The read end of one of the game's output pipes, for read_game_output.
class ChildOutputPipe : public OutputPipe {
 public:
  ChildOutputPipe(platform::FileHandle file, std::shared_ptr<OutputDrain> drain);
  ~ChildOutputPipe() override;
  size_t read_some(char* buffer, size_t capacity) override;

 private:
  platform::FileHandle file_;
  std::shared_ptr<OutputDrain> drain_;
};

}  // namespace zelvik
