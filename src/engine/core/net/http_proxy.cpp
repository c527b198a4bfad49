#include "engine/core/net/http_proxy.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>

#include "engine/core/net/endpoints.hpp"
#include "engine/core/net/url.hpp"
#include "platform/desktop_proxy.hpp"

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

// The addresses the desktop is asked about, one per outside host.
constexpr std::string_view kProbedAddresses[] = {
    kAccountBaseUrl,         kSiteBaseUrl,          kVendorMetaBaseUrl,     kVendorResourcesBaseUrl,
    kVendorLibrariesBaseUrl, kAgentMetadataUrl,     kAgentPinnedReleaseUrl, kFabricMetaBaseUrl,
    kFabricMavenBaseUrl,     kQuiltMetaBaseUrl,     kQuiltMavenBaseUrl,     kForgeMavenBaseUrl,
    kForgeFilesBaseUrl,      kNeoForgeMavenBaseUrl,
};

constexpr std::string_view kDirect = "direct://";

// A desktop proxy address as the client takes it. GIO's "socks" means SOCKS 5
// first, and GIO hands host names to a SOCKS proxy to resolve.
std::string client_proxy_address(const std::string& proxy) {
  for (std::string_view scheme : {"socks://", "socks5://"}) {
    if (proxy.starts_with(scheme)) return fmt::format("socks5h://{}", proxy.substr(scheme.size()));
  }
  return proxy;
}

}  // namespace

ProxySeams ProxySeams::real() { return {.desktop_proxies = platform::desktop_proxies_for}; }

std::string proxy_key_from_env() {
  std::string server = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  if (server.empty()) return {};
  return fmt::format("{}\n{}", server, first_set({"no_proxy", "NO_PROXY"}));
}

std::string proxy_key_from_desktop(const ProxySeams& seams) {
  std::string server;
  std::vector<std::pair<std::string, std::string>> chosen;
  for (std::string_view address : kProbedAddresses) {
    const auto proxies = seams.desktop_proxies(std::string(address));
    // An address the desktop gives no answer for goes direct.
    std::string proxy;
    if (!proxies.empty() && proxies.front() != kDirect) proxy = client_proxy_address(proxies.front());
    if (server.empty()) server = proxy;
    if (auto parsed = parse_url(address); parsed && parsed->host) chosen.emplace_back(*parsed->host, proxy);
  }
  if (server.empty()) return {};
  std::string key = fmt::format("{}\n", server);
  for (const auto& [host, proxy] : chosen) {
    if (proxy != server) key += fmt::format("\n{}={}", host, proxy);
  }
  return key;
}

std::string system_proxy_key(const ProxySeams& seams) {
  if (std::string key = proxy_key_from_env(); !key.empty()) return key;
  return proxy_key_from_desktop(seams);
}

SystemProxyKey::SystemProxyKey(ProxySeams seams, std::function<std::chrono::steady_clock::time_point()> now)
    : seams_(std::move(seams)), now_(std::move(now)) {}

std::string SystemProxyKey::operator()() {
  if (std::string key = proxy_key_from_env(); !key.empty()) return key;
  std::lock_guard lock(mutex_);
  const auto now = now_();
  if (!asked_ || now < *asked_ || now - *asked_ >= kDesktopProxyRecheckInterval) {
    desktop_key_ = proxy_key_from_desktop(seams_);
    asked_ = now;
  }
  return desktop_key_;
}

std::optional<ProxySettings> proxy_from_key(std::string_view key) {
  if (key.empty()) return std::nullopt;
  size_t split = key.find('\n');
  if (split == std::string_view::npos) return ProxySettings{std::string(key), {}};
  ProxySettings settings{std::string(key.substr(0, split)), {}};
  std::string_view rest = key.substr(split + 1);
  split = rest.find('\n');
  settings.bypass = std::string(rest.substr(0, split));
  while (split != std::string_view::npos) {
    rest = rest.substr(split + 1);
    split = rest.find('\n');
    const auto line = rest.substr(0, split);
    if (const auto equals = line.find('='); equals != std::string_view::npos) {
      settings.hosts.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
  }
  return settings;
}

std::optional<std::string> proxy_chosen_for(const ProxySettings& proxy, std::string_view host) {
  for (const auto& [chosen_host, chosen_proxy] : proxy.hosts) {
    if (chosen_host == host) return chosen_proxy;
  }
  return std::nullopt;
}

}  // namespace zelvik
