#pragma once
#include <string_view>

namespace zelvik {

// True when the text is an absolute http or https address with a host (the
// scheme in any case: "HTTPS://x.y" passes). Relative references, other
// schemes (mailto:, javascript:, ftp:) and texts that do not parse give false.
// The web-link test of the announcements and of opening links.
bool is_http_url(std::string_view text);

}  // namespace zelvik
