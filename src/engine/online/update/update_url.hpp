#pragma once
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// The release's download link made absolute against the site (a path on the
// site becomes a link to it), accepted when it is https or on the site's own
// scheme, host and port; refused otherwise.
Result<std::string> check_update_url(std::string_view link, std::string_view site_base);

}  // namespace zelvik
