#pragma once
#include <string>
#include <system_error>

namespace zelvik::platform {

// The system's own description of an error, as UTF-8 text without a closing
// full stop or line break. Windows words its errors in the user's language;
// read through the ANSI code page, a Russian one would arrive as bytes that
// are not UTF-8.
std::string system_error_message(const std::error_code& error);

}  // namespace zelvik::platform
