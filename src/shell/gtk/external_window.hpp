#pragma once
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// The in-app window "external" that opening a link falls back to: a plain web
// view on the link, with no bridge and none of the embedded page's scheme. A
// second call navigates the same window and brings it forward. Main thread only.
Status open_external_window(std::string_view url);

}  // namespace zelvik
