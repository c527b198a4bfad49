#pragma once
#include "platform/file_handle.hpp"

namespace zelvik::test {

// Both ends of a real pipe of the system (pipe() on Linux, CreatePipe on
// Windows), neither inherited by child processes. Throws when none is made.
struct OsPipe {
  platform::FileHandle read_end;
  platform::FileHandle write_end;
};
OsPipe make_os_pipe();

}  // namespace zelvik::test
