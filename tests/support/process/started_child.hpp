#pragma once
#include "platform/child_process.hpp"

namespace zelvik::test {

// ChildProcess::spawn for fixtures that cannot return a failure (constructors,
// helpers that hand back the child): a start that failed throws the program
// and the system's error, so the test fails saying why it could not start
// rather than with a bare bad access to the expected value.
platform::ChildProcess started_child(const platform::ChildSpec& spec);

}  // namespace zelvik::test
