#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace zelvik {

// The argument file holds the game's arguments, the session token among them:
// it stays on the disk only until the Java it was written for has read it,
// and never longer than this after that Java's start.
inline constexpr std::chrono::milliseconds kArgsFileLifetime{10'000};

// The removal of one written argument file, on a thread of its own.
class ArgsFileRemoval {
 public:
  // Starts watching the file now: call it right before the Java that reads
  // the file starts, so that its read is seen.
  explicit ArgsFileRemoval(std::filesystem::path path,
                           std::chrono::milliseconds lifetime = kArgsFileLifetime);
  // Removes the file at once unless let_go() was called.
  ~ArgsFileRemoval();
  ArgsFileRemoval(const ArgsFileRemoval&) = delete;
  ArgsFileRemoval& operator=(const ArgsFileRemoval&) = delete;

  // The Java started: the file goes on its own once read, or at the end of
  // its lifetime, whichever comes first.
  void let_go();

  // What removes the file at once, from any thread, also after let_go(): for
  // the Java's first output, which shows it has read its arguments (Windows
  // tells of no reads). Does nothing once the file is settled.
  std::function<void()> remover() const;

  // What the removal thread and the launcher's end share.
  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The launcher is ending: every argument file let go and not yet removed goes
// now (its Java started long before; the thread that would have removed it
// ends with the process, and the file would keep the token on the disk).
void remove_pending_args_files();

}  // namespace zelvik
