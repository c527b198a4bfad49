#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// One line of the argument file that Java reads when the command line is too
// long: the argument in double quotes, inner quotes escaped, backslashes turned
// into slashes, control characters left out, then LF.
std::string quote_args_file_arg(std::string_view argument);

}  // namespace zelvik
