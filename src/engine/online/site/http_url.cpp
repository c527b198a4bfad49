#include "engine/online/site/http_url.hpp"

#include <string>

#include "base/text.hpp"
#include "engine/core/net/url.hpp"

namespace zelvik {

namespace {

// Web addresses shed C0 controls and blanks at both ends and tabs and line
// breaks anywhere before they are parsed.
std::string web_url_input(std::string_view text) {
  auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && outer(text.front())) text.remove_prefix(1);
  while (!text.empty() && outer(text.back())) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

}  // namespace

bool is_http_url(std::string_view text) {
  const auto url = parse_url(web_url_input(text), {.typed = true});
  if (!url || !url->scheme) return false;
  const auto lower = ascii_lower(*url->scheme);
  if (lower != "http" && lower != "https") return false;
  return url->host && !url->host->empty();
}

}  // namespace zelvik
