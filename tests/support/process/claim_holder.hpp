#pragma once
#include <sys/types.h>

#include <filesystem>
#include <memory>

namespace zelvik::test {

class SpawnedProcess;

// Another process holding the claim on a game folder, as a second launcher
// working in it would: forked from the test, it takes the GameFolderClaim and
// keeps it until it is killed outright (SIGKILL, nothing runs on its way out).
// On Windows (claim_holder_windows.cpp) the tests' child program takes the
// claim's lock file with platform::FileLock and is ended by TerminateProcess.
class ClaimHolder {
 public:
  // Returns once the other process holds the claim; throws when it could not.
  explicit ClaimHolder(const std::filesystem::path& folder);
  ~ClaimHolder();
  ClaimHolder(const ClaimHolder&) = delete;
  ClaimHolder& operator=(const ClaimHolder&) = delete;

  // Kills and reaps it; true when the kill is what ended it.
  bool kill();

 private:
#ifdef _WIN32
  std::unique_ptr<SpawnedProcess> process_;
#else
  pid_t pid_ = -1;
#endif
};

}  // namespace zelvik::test
