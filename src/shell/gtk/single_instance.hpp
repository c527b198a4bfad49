#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/hand_over.hpp"
#include "platform/file_lock.hpp"

namespace zelvik {

// Where the guard keeps its two files: the lock in the folder whose launcher
// it guards (the data folder), the hand-over socket in the user's runtime
// folder, named from the data folder. One folder for both where that is all
// there is.
struct InstanceFolders {
  std::filesystem::path lock;
  std::filesystem::path socket;
  InstanceFolders(std::filesystem::path lock_folder, std::filesystem::path socket_folder)
      : lock(std::move(lock_folder)), socket(std::move(socket_folder)) {}
  InstanceFolders(const std::filesystem::path& both) : lock(both), socket(both) {}  // NOLINT: implicit
};

// One launcher per data folder: a file lock in the data folder and a Unix
// socket in the user's runtime folder. The system decides who is first: the
// instance holding the lock (platform::FileLock, kept for the whole life of
// the process and given back by the system when it ends) listens; a later
// start connects, hands over its command line and ends. Both ends check that
// the peer is the same user. The lock, not the socket, decides: two starts
// whose runtime folders differ (another login of the same user, or one under
// su or sudo, where XDG_RUNTIME_DIR is unset) still never run side by side on
// one data folder; the later one finds nobody to hand over to and ends. The
// first names its socket in a record beside the lock, so that such a start
// can say at once that the launcher runs in another login, once someone
// answers on the socket named there. A new first instance removes only a
// socket nobody answers on. Where the data folder cannot hold the lock
// (unusable), the start goes on: the socket alone finds a running launcher,
// and nobody answering makes this start the launcher.
class InstanceGuard {
 public:
  InstanceGuard(InstanceFolders folders, std::string identifier, uid_t user = getuid());
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Becomes the primary instance, or hands `mine` to the running one. Keeps
  // trying for `limit` while the running instance is still starting to listen
  // (or has stopped listening on its way out). The failure means that another
  // instance holds the lock but took nothing over: this start must end.
  Result<InstanceRole> acquire(const HandOver& mine,
                               std::chrono::milliseconds limit = std::chrono::seconds(5));

  // The primary stops taking hand-overs (the launcher is ending) but keeps the
  // lock: a start meanwhile waits for it instead of talking to nobody.
  void stop_listening();

  // The primary's listening socket, for the event loop to watch; -1 when it
  // could not listen (or stopped).
  int listen_fd() const { return listen_fd_; }

  // Serves one waiting connection: the hand-over of a start by the same user,
  // or nothing (another user, a malformed message, a peer that went away).
  std::optional<HandOver> accept_one();

  std::filesystem::path socket_path() const;
  std::filesystem::path lock_path() const;
  // The record, beside the lock, of the socket the lock's holder listens on.
  std::filesystem::path listening_record_path() const;

 private:
  // True once this start holds the lock; false while another holds it, or
  // when it cannot be made (then without_lock_).
  bool try_become_primary();
  Status listen_for_hand_overs();
  Result<bool> try_hand_over(const HandOver& mine);
  // Writes the listening record once this start holds the lock.
  void record_listening() const;
  // Why the lock's holder cannot be reached from here, when the record names
  // a socket in another runtime folder and someone answers on it.
  std::optional<std::string> listening_elsewhere() const;

  InstanceFolders folders_;
  std::string identifier_;
  uid_t user_;
  std::optional<platform::FileLock> lock_;
  bool without_lock_ = false;  // the lock file cannot be made: the socket alone decides
  int listen_fd_ = -1;
};

// The folder for the hand-over socket: $XDG_RUNTIME_DIR, else GLib's fallback.
std::filesystem::path instance_folder();

}  // namespace zelvik
