#include "engine/core/net/http_proxy.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>

namespace zelvik {

namespace {

// The first of the variables that is set to a non-empty value.
std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

std::string proxy_key_from_env() {
  std::string server = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  if (server.empty()) return {};
  return fmt::format("{}\n{}", server, first_set({"no_proxy", "NO_PROXY"}));
}

std::optional<ProxySettings> proxy_from_key(std::string_view key) {
  if (key.empty()) return std::nullopt;
  size_t split = key.find('\n');
  if (split == std::string_view::npos) return ProxySettings{std::string(key), {}};
  return ProxySettings{std::string(key.substr(0, split)), std::string(key.substr(split + 1))};
}

}  // namespace zelvik
