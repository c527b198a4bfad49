#include "engine/core/net/http_client_cache.hpp"

#include <fmt/format.h>

namespace zelvik {

HttpClientCache::HttpClientCache(HttpClientSources sources) : sources_(std::move(sources)) {}

std::shared_ptr<HttpClient> HttpClientCache::build(const SystemProxy& proxy) {
  // Only the extra store is given up when it fails; the redirect rule and the
  // time-outs are part of every client. A proxy the system names but the
  // client cannot use fails every request with a text that says so: going
  // direct instead would pass by what the player set up (a proxy he needs,
  // or one that watches the traffic) without a word.
  auto client = build_http_client(true, proxy.settings, test_);
  if (!client) client = build_http_client(false, proxy.settings, test_);
  if (client) return *client;
  return HttpClient::unusable(fmt::format("не удалось подготовить HTTPS-клиент: {}", client.error()));
}

std::shared_ptr<HttpClient> HttpClientCache::get() {
  std::lock_guard lock(mutex_);
  auto now = sources_.now();
  if (client_ && (now < checked_ || now - checked_ < kProxyRecheckInterval)) return client_;
  SystemProxy proxy = sources_.proxy();
  if (client_ && proxy.key == proxy_key_) {
    checked_ = now;
    return client_;
  }
  std::shared_ptr<HttpClient> client = build(proxy);
  if (!client->usable()) return client;
  client_ = client;
  proxy_key_ = std::move(proxy.key);
  checked_ = now;
  return client;
}

void HttpClientCache::set_test_settings(HttpTestSettings settings) {
  std::lock_guard lock(mutex_);
  test_ = std::move(settings);
  client_.reset();
}

namespace {

// Never destroyed: detached tasks may still send requests while the process ends.
HttpClientCache& process_client_cache() {
  static auto* cache = new HttpClientCache();
  return *cache;
}

}  // namespace

std::shared_ptr<HttpClient> http_client() { return process_client_cache().get(); }

void set_http_test_settings(HttpTestSettings settings) {
  process_client_cache().set_test_settings(std::move(settings));
}

}  // namespace zelvik
