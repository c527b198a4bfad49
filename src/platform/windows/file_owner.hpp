#pragma once
#include <windows.h>

#include <memory>

namespace zelvik::platform::windows {

// Whether the open file's (or folder's) owner is this process's user, or the
// owner its token gives what it creates (for an administrator: the
// Administrators group).
bool owned_by_this_user(HANDLE file);

// An access list that lets only this process's user in, whole; nothing when
// the token cannot be read.
struct LocalFreed {
  void operator()(void* memory) const { LocalFree(memory); }
};
using AccessList = std::unique_ptr<ACL, LocalFreed>;
AccessList user_only_access();

}  // namespace zelvik::platform::windows
