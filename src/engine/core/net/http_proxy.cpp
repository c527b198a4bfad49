#include "engine/core/net/http_proxy.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <initializer_list>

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

constexpr std::string_view kDirect = "direct://";

// A desktop proxy address as the client takes it. GIO's "socks" means SOCKS 5
// first, and GIO hands host names to a SOCKS proxy to resolve.
std::string client_proxy_address(const std::string& proxy) {
  for (std::string_view scheme : {"socks://", "socks5://"}) {
    if (proxy.starts_with(scheme)) return fmt::format("socks5h://{}", proxy.substr(scheme.size()));
  }
  return proxy;
}

// What the desktop is asked about for a request: its scheme, host and port.
std::optional<std::string> origin_of(std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->scheme || !parsed->host || parsed->host->empty()) return std::nullopt;
  std::string origin = fmt::format("{}://{}", *parsed->scheme, *parsed->host);
  if (parsed->port) origin += fmt::format(":{}", *parsed->port);
  return origin;
}

}  // namespace

ProxySeams ProxySeams::real() { return {.desktop_proxies = platform::desktop_proxies_for}; }

DesktopProxyChoice::DesktopProxyChoice(ProxySeams seams) : seams_(std::move(seams)) {}

Result<std::string> DesktopProxyChoice::ask(const std::string& origin) const {
  const auto proxies = seams_.desktop_proxies(origin);
  if (!proxies)
    return fail(fmt::format("не удалось узнать прокси системы для {}: {}", origin, proxies.error()));
  if (proxies->empty() || proxies->front() == kDirect) return std::string();
  // The client would take the rest of such an answer for more of its settings.
  if (proxies->front().find_first_of("\r\n") != std::string::npos) {
    return fail(fmt::format("прокси системы для {} назван с переводом строки", origin));
  }
  return client_proxy_address(proxies->front());
}

Result<std::string> DesktopProxyChoice::proxy_for(std::string_view url) {
  const auto origin = origin_of(url);
  if (!origin) return fail(fmt::format("не удалось узнать прокси системы для адреса {}", url));
  {
    std::lock_guard lock(mutex_);
    if (auto known = answers_.find(*origin); known != answers_.end()) return known->second;
  }
  // Asked outside the lock: a proxy script may take a while, and requests to
  // the hosts already answered need not wait for it.
  auto answer = ask(*origin);
  if (!answer) return answer;
  std::lock_guard lock(mutex_);
  return answers_.try_emplace(*origin, std::move(*answer)).first->second;
}

bool DesktopProxyChoice::changed() const {
  std::map<std::string, std::string> answers;
  {
    std::lock_guard lock(mutex_);
    answers = answers_;
  }
  for (const auto& [origin, proxy] : answers) {
    const auto now = ask(origin);
    if (!now || *now != proxy) return true;
  }
  return false;
}

Result<ProxyRoute> proxy_route_for(const ProxySettings& proxy, std::string_view url) {
  if (!proxy.desktop) return ProxyRoute{proxy.server, proxy.bypass};
  auto chosen = proxy.desktop->proxy_for(url);
  if (!chosen) return std::unexpected(chosen.error());
  const bool direct = chosen->empty();
  return ProxyRoute{std::move(*chosen), direct ? "*" : ""};
}

std::string proxy_key_from_env() {
  std::string server = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  if (server.empty()) return {};
  return fmt::format("{}\n{}", server, first_set({"no_proxy", "NO_PROXY"}));
}

SystemProxyKey::SystemProxyKey(ProxySeams seams, std::function<std::chrono::steady_clock::time_point()> now)
    : seams_(std::move(seams)), now_(std::move(now)) {}

SystemProxy SystemProxyKey::operator()() {
  if (std::string key = proxy_key_from_env(); !key.empty()) {
    auto settings = proxy_from_key(key);
    return {std::move(key), std::move(settings)};
  }
  std::lock_guard lock(mutex_);
  const auto now = now_();
  if (!desktop_ || !asked_ || now < *asked_ || now - *asked_ >= kDesktopProxyRecheckInterval) {
    if (!desktop_ || desktop_->changed()) {
      desktop_ = std::make_shared<DesktopProxyChoice>(seams_);
      ++generation_;
    }
    asked_ = now;
  }
  // A key of the variables always holds a line break; this one none.
  return {fmt::format("desktop {}", generation_),
          ProxySettings{.server = {}, .bypass = {}, .desktop = desktop_}};
}

std::optional<ProxySettings> proxy_from_key(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const size_t split = key.find('\n');
  if (split == std::string_view::npos) return ProxySettings{std::string(key), {}};
  return ProxySettings{std::string(key.substr(0, split)), std::string(key.substr(split + 1))};
}

}  // namespace zelvik
