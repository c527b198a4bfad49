#include "engine/core/net/detail/curl_trust_store.hpp"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <utility>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"
#include "platform/system_root_certificates.hpp"

namespace zelvik {

namespace {

// True when libcurl's built-in CA bundle file is there to read. The
// distribution builds libcurl with both that bundle and the certificate folder
// it is made from; with the folder in use curl rebuilds the trust store for
// every new connection (parsing the whole bundle each time), while with the
// bundle alone it keeps one store per multi handle.
[[maybe_unused]] bool default_bundle_present() {
  static const bool present = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->cainfo != nullptr && platform::readable(utf8_path(info->cainfo));
  }();
  return present;
}

#ifdef _WIN32
// The system's root authorities and the extra ones in one store, checked the
// way curl checks its own: an issuer in the store is tried before one the
// server sent, and an intermediate authority in the store ends the chain.
X509_STORE* shared_store(const std::vector<X509*>& extra_authorities) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  for (const std::string& der : platform::server_root_certificates()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    if (X509* authority = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()))) {
      X509_STORE_add_cert(store, authority);  // a duplicate is refused, and skipped
      X509_free(authority);
    }
  }
  for (X509* authority : extra_authorities) X509_STORE_add_cert(store, authority);
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}
#endif

}  // namespace

Result<CurlTrustStore> CurlTrustStore::build(std::string_view extra_pem) {
  CurlTrustStore trust;
  if (!extra_pem.empty()) {
    BIO* bio = BIO_new_mem_buf(extra_pem.data(), static_cast<int>(extra_pem.size()));
    while (X509* authority = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      trust.extra_authorities_.push_back(authority);
    }
    BIO_free(bio);
    if (trust.extra_authorities_.empty()) return fail("the extra trusted authorities are not PEM");
  }
#ifdef _WIN32
  trust.shared_ = shared_store(trust.extra_authorities_);
  if (trust.shared_ == nullptr) return fail("no memory for the trusted authorities");
#endif
  return trust;
}

CurlTrustStore::~CurlTrustStore() {
  for (X509* authority : extra_authorities_) X509_free(authority);
  X509_STORE_free(shared_);
}

CurlTrustStore::CurlTrustStore(CurlTrustStore&& other) noexcept
    : extra_authorities_(std::exchange(other.extra_authorities_, {})), shared_(std::exchange(other.shared_, nullptr)) {}

CurlTrustStore& CurlTrustStore::operator=(CurlTrustStore&& other) noexcept {
  std::swap(extra_authorities_, other.extra_authorities_);
  std::swap(shared_, other.shared_);
  return *this;
}

CURLcode CurlTrustStore::on_ssl_context(CURL*, void* ssl_ctx, void* self) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  const auto& trust = *static_cast<const CurlTrustStore*>(self);
  if (trust.shared_ != nullptr) {
    // The peer's chain is verified against this store alone; the context
    // holds its own reference, so a connection may outlive the client.
    if (SSL_CTX_set1_verify_cert_store(context, trust.shared_) != 1) return CURLE_OUT_OF_MEMORY;
    return CURLE_OK;
  }
  // A store that curl keeps cached on the multi handle has them already (the
  // callback ran for the connection that made it), so the system bundle is
  // not parsed again for every connection.
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  for (X509* authority : trust.extra_authorities_) X509_STORE_add_cert(store, authority);
  return CURLE_OK;
}

void CurlTrustStore::configure(CURL* easy) const {
#ifndef _WIN32
  if (default_bundle_present()) curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
#endif
  if (shared_ == nullptr && extra_authorities_.empty()) return;
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlTrustStore::on_ssl_context);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<CurlTrustStore*>(this));
}

}  // namespace zelvik
