#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// The parts of a URL as the program's one URL parser reads them, each as
// written (not lowered); nothing for a part the URL does not have.
struct ParsedUrl {
  std::optional<std::string> url;  // the whole URL as the parser writes it back
  std::optional<std::string> scheme;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::optional<std::string> port_or_default;  // the port, else the scheme's own
  std::optional<std::string> user;
  std::optional<std::string> path;  // "/" at least, percent-encoded as written
};

struct UrlReading {
  // Takes white space inside the URL and percent-encodes what needs it, as in
  // a link a person typed or pasted, and lowers the host's ASCII letters as a
  // browser does.
  bool typed = false;
};

// Nothing when the text is no absolute URL. Any scheme is read, not only the
// ones the HTTP client speaks.
std::optional<ParsedUrl> parse_url(std::string_view url, UrlReading reading = {});

// The URL resolved against `base` when it is relative; nothing when either
// cannot be read.
std::optional<ParsedUrl> parse_url_against(std::string_view url, std::string_view base);

}  // namespace zelvik
