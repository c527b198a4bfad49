#pragma once
#include <optional>
#include <string>

namespace zelvik::platform {

// The value of one of this process's environment variables as UTF-8 text;
// nothing when it is not set. Windows keeps the environment as wide text, and
// its narrow copy (getenv) holds the ANSI code page's rendering, in which a
// folder outside that code page is lost; a value that is not valid UTF-16
// counts as not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace zelvik::platform
