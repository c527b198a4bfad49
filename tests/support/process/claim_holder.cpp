// Linux; Windows: claim_holder_windows.cpp.
#ifndef _WIN32
#include "support/process/claim_holder.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "engine/core/runtime/game_folder_claim.hpp"

namespace zelvik::test {

// Returns only after the child has answered through the pipe, so the folder is already claimed by
// another process when the test goes on.
ClaimHolder::ClaimHolder(const std::filesystem::path& folder) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // The child: only what the claim needs, then nothing until the kill.
    ::close(ready[0]);
    auto claim = GameFolderClaim::take(folder);
    const char answer = claim && *claim ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    // A handled signal makes pause return, hence the loop. It never leaves this scope, so `claim`
    // lives until the process is killed.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ssize_t got;
  do {
    got = ::read(ready[0], &answer, 1);
  } while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  // A child that died before answering leaves the pipe at its end: got is 0, and that counts as a
  // refusal.
  if (got != 1 || answer != 'y') {
    // The destructor does not run for a constructor that throws, so the child is ended here.
    kill();
    throw std::runtime_error("the other process could not claim " + folder.string());
  }
}

ClaimHolder::~ClaimHolder() { kill(); }

bool ClaimHolder::kill() {
  // After the first kill pid_ is -1, which ::kill would take for every process it may signal; a
  // second call stops here with false.
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zelvik::test
#endif
