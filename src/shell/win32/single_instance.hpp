#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/hand_over.hpp"
#include "platform/file_lock.hpp"

namespace zelvik::platform::windows {
class UserPipeListener;
}

namespace zelvik {

// One launcher per user: a file lock in the data folder and a named pipe of
// the user's own. The system decides who is first: the instance holding the
// lock (platform::FileLock, LockFileEx, kept for the whole life of the process
// and given back by the system when it ends) serves the pipe; a later start
// connects, hands over its command line and working folder and ends. The
// pipe's access list lets in this user alone, and a start refuses a pipe
// someone else made under the name. Where the data folder cannot hold the
// lock (unusable), the start goes on: the pipe alone finds a running
// launcher, and nobody answering makes this start the launcher.
class InstanceGuard {
 public:
  InstanceGuard(std::filesystem::path lock_folder, std::string identifier);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Becomes the primary instance, or hands `mine` to the running one. Keeps
  // trying for `limit` while the running instance is still starting to serve
  // (or has stopped serving on its way out). The failure means that another
  // instance holds the lock but took nothing over: this start must end.
  Result<InstanceRole> acquire(const HandOver& mine,
                               std::chrono::milliseconds limit = std::chrono::seconds(5));

  // The primary serves hand-overs from now on, on a thread of its own: each
  // one is given to `deliver` there (the shell posts it to the main thread).
  // Connections that do not bring a well-formed hand-over are dropped.
  void serve(std::function<void(HandOver)> deliver);

  // The primary stops taking hand-overs (the launcher is ending) but keeps the
  // lock: a start meanwhile waits for it instead of talking to nobody.
  void stop_listening();

  // \\.\pipe\<identifier>-<the user's security identifier>
  std::wstring pipe_name() const;
  std::filesystem::path lock_path() const;

 private:
  Result<bool> try_hand_over(const HandOver& mine);

  std::filesystem::path lock_folder_;
  std::string identifier_;
  std::optional<platform::FileLock> lock_;
  std::unique_ptr<platform::windows::UserPipeListener> listener_;
  std::thread server_;
};

struct StartRefusalSeams {
  // Shows the text to the player; a GUI program's standard error is seen by nobody.
  std::function<void(std::string_view text)> show;
  static StartRefusalSeams real();
};

// A start that must not run beside the running instance: the text on standard
// error and in a message box; the exit code, 1.
int refuse_start(std::string_view text, const StartRefusalSeams& seams = StartRefusalSeams::real());

}  // namespace zelvik
