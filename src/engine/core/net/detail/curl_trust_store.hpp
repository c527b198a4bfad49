#pragma once
#include <curl/curl.h>
#include <openssl/types.h>

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

// The certificate authorities one client trusts: the system's, and the extra
// ones its test settings name. Windows' root store is read once, when the
// client is built, into one OpenSSL store that every connection verifies
// against; curl would otherwise read and decode the whole system store again
// for each new connection. On Linux curl reads the system bundle itself, once
// per multi handle, and the extra authorities join that store.
class CurlTrustStore {
 public:
  // Nothing beyond curl's own defaults (the stand-in client).
  CurlTrustStore() = default;
  // Fails when the extra authorities are given but are not PEM certificates.
  static Result<CurlTrustStore> build(std::string_view extra_pem);
  ~CurlTrustStore();
  CurlTrustStore(CurlTrustStore&& other) noexcept;
  CurlTrustStore& operator=(CurlTrustStore&& other) noexcept;

  // Sets the trust of one exchange. The store must outlive the exchange.
  void configure(CURL* easy) const;

 private:
  static CURLcode on_ssl_context(CURL* easy, void* ssl_ctx, void* self);

  std::vector<X509*> extra_authorities_;
  // Windows: the system's authorities and the extra ones, shared by every
  // connection's verification.
  X509_STORE* shared_ = nullptr;
};

}  // namespace zelvik
