/*
 * Adds a freshly made test authority to the current user's ROOT store and checks that the listed
 * server roots and newly built HTTP clients follow the store both ways. The PEM is turned into DER
 * once, and those same bytes go into the store and are searched for in the list. The scope of a
 * UserRootAuthority marks the time the authority is present, so the same two checks run before,
 * inside and after it.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <string>

#include "engine/core/net/http_client.hpp"
#include "platform/system_root_certificates.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/servers/test_ca.hpp"

namespace zelvik {
namespace {

std::string der_of(const std::string& pem) {
  DWORD size = 0;
  // With no buffer, this call only reports the decoded size; the second one fills the string.
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                       nullptr, nullptr);
  return der;
}

// An authority in the user's ROOT store while it lives. Wine adds it without
// the confirmation Windows asks for, and keeps a change in the registry only
// once it is committed.
class UserRootAuthority {
 public:
  explicit UserRootAuthority(const std::string& der) {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store_ != nullptr) {
      // CERT_STORE_ADD_NEW fails when the certificate is already there, leaving added_ null, so
      // the destructor deletes only what this object added.
      CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                       static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added_);
      CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
  }
  ~UserRootAuthority() {
    if (added_ != nullptr) {
      CertDeleteCertificateFromStore(added_);  // frees the context too
      CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    if (store_ != nullptr) CertCloseStore(store_, 0);
  }
  // A copy would delete the certificate and close the store a second time.
  UserRootAuthority(const UserRootAuthority&) = delete;
  UserRootAuthority& operator=(const UserRootAuthority&) = delete;

  bool added() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  const CERT_CONTEXT* added_ = nullptr;
};

bool listed(const std::string& der) {
  const auto roots = platform::server_root_certificates();
  return std::ranges::find(roots, der) != roots.end();
}

TEST(SystemRootCertificates, AnAuthorityInTheSystemStoreIsTrustedByEachClientBuiltWhileItIsThere) {
  test::TestCa authority("System Store Test CA");
  test::FixtureServer server(test::FixtureServer::Options{.ca = &authority, .host_names = {}});
  server.serve("/", test::Reply::text(200, "hi"));
  const std::string der = der_of(authority.pem());
  // Builds a client for each call, so a store change between calls can show in the result.
  const auto fetched_by_a_new_client = [&] {
    auto client = build_http_client(true);
    return client && (*client)->send({.url = server.url("/")}).has_value();
  };

  EXPECT_FALSE(listed(der));
  EXPECT_FALSE(fetched_by_a_new_client());
  {
    UserRootAuthority added(der);
    ASSERT_TRUE(added.added());
    EXPECT_TRUE(listed(der));
    EXPECT_TRUE(fetched_by_a_new_client());
  }
  EXPECT_FALSE(listed(der));
  EXPECT_FALSE(fetched_by_a_new_client());
  // Of the three fetches only the middle one gets as far as a request; the other two end before
  // the server counts anything.
  EXPECT_EQ(server.count("/"), 1u);
}

}  // namespace
}  // namespace zelvik
