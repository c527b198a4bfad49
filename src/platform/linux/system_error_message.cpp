/*
 * Gives the error's text as its own category words it, unchanged.
 */
#include "platform/system_error_message.hpp"

namespace zelvik::platform {

std::string system_error_message(const std::error_code& error) { return error.message(); }

}  // namespace zelvik::platform
