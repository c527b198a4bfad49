#pragma once
#include <sys/types.h>

#include <filesystem>

namespace zelvik::test {

// Another process holding the claim on a game folder, as a second launcher
// working in it would: forked from the test, it takes the GameFolderClaim and
// keeps it until it is killed outright (SIGKILL, nothing runs on its way out).
class ClaimHolder {
 public:
  // Returns once the other process holds the claim; throws when it could not.
  explicit ClaimHolder(const std::filesystem::path& folder);
  ~ClaimHolder();
  ClaimHolder(const ClaimHolder&) = delete;
  ClaimHolder& operator=(const ClaimHolder&) = delete;

  // Kills and reaps it; true when SIGKILL is what ended it.
  bool kill();

 private:
  pid_t pid_ = -1;
};

}  // namespace zelvik::test
