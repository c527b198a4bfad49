#include "platform/desktop_proxy.hpp"

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/windows/registry.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

namespace {

using windows::RegistryRoot;

constexpr std::wstring_view kInternetSettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kDirect = "direct://";

std::mutex test_key_mutex;
std::optional<std::wstring> test_key;

std::wstring internet_settings_key() {
  std::lock_guard lock(test_key_mutex);
  return test_key.value_or(std::wstring(kInternetSettingsKey));
}

// The user's proxy as the system's own Internet Settings keep it: the server
// value and the bypass list, when the proxy is switched on.
struct InternetSettings {
  std::string server;
  std::string bypass;
};

std::optional<InternetSettings> read_internet_settings() {
  const std::wstring key = internet_settings_key();
  const auto enabled = windows::read_registry_number(RegistryRoot::current_user, key, L"ProxyEnable");
  if (!enabled || *enabled == 0 || *enabled > 0xFFFFFFFFull) return std::nullopt;
  return InternetSettings{
      windows::read_registry_text(RegistryRoot::current_user, key, L"ProxyServer").value_or(""),
      windows::read_registry_text(RegistryRoot::current_user, key, L"ProxyOverride").value_or("")};
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Splits at ";" (and the blanks and commas the settings dialog also takes),
// leaving out empty entries.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> found;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find_first_of("; ,\t", start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) found.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return found;
}

// The proxy the server value names for a scheme, as an address with its own
// scheme. The value is one address for every scheme ("host:port") or one per
// scheme ("http=host:port;https=host:port;socks=host:port"); a scheme without
// its own entry goes through the SOCKS one (Windows speaks SOCKS 4 to it).
std::optional<std::string> proxy_for_scheme(std::string_view server, std::string_view scheme) {
  const auto with_scheme = [](std::string_view address, std::string_view proxy_scheme) {
    address = trim(address);
    if (address.empty()) return std::optional<std::string>();
    if (address.find("://") != std::string_view::npos) return std::optional<std::string>(address);
    return std::optional<std::string>(std::string(proxy_scheme) + "://" + std::string(address));
  };
  if (server.find('=') == std::string_view::npos) return with_scheme(server, "http");
  std::optional<std::string> socks;
  for (auto entry : entries(server)) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    std::string name(trim(entry.substr(0, equals)));
    for (char& c : name) c = lower(c);
    if (name == scheme) return with_scheme(entry.substr(equals + 1), "http");
    if (name == "socks") socks = with_scheme(entry.substr(equals + 1), "socks4");
  }
  return socks;
}

// Whether the host matches a bypass pattern: letter case ignored, "*"
// standing for any run of characters.
bool matches(std::string_view host, std::string_view pattern) {
  size_t h = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t star_host = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_host = h;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(host[h])) {
      ++p;
      ++h;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      h = ++star_host;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether the bypass list sends the host direct. "<local>" stands for every
// host name without a dot; an entry may carry a scheme, which is ignored.
bool bypassed(std::string_view host, std::string_view bypass) {
  for (auto entry : entries(bypass)) {
    if (entry == "<local>") {
      if (host.find('.') == std::string_view::npos) return true;
      continue;
    }
    if (const size_t scheme_end = entry.find("://"); scheme_end != std::string_view::npos) {
      entry.remove_prefix(scheme_end + 3);
    }
    if (matches(host, entry)) return true;
  }
  return false;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> split_url(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, scheme_end));
  for (char& c : scheme) c = lower(c);
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host;
  if (rest.starts_with('[')) {
    host = rest.substr(1, rest.find(']') - 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return UrlParts{std::move(scheme), std::string(host)};
}

}  // namespace

void set_internet_settings_key_for_tests(std::optional<std::string> key) {
  std::lock_guard lock(test_key_mutex);
  test_key = key ? std::optional<std::wstring>(windows::widen(*key)) : std::nullopt;
}

std::expected<std::vector<std::string>, std::string> desktop_proxies_for(const std::string& url) {
  using Proxies = std::vector<std::string>;
  const auto settings = read_internet_settings();
  if (!settings) return Proxies{};
  const auto parts = split_url(url);
  if (!parts) return Proxies{};
  if (bypassed(parts->host, settings->bypass)) return Proxies{std::string(kDirect)};
  auto proxy = proxy_for_scheme(settings->server, parts->scheme);
  if (!proxy) return Proxies{std::string(kDirect)};
  return Proxies{std::move(*proxy)};
}

}  // namespace zelvik::platform
