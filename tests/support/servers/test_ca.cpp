/*
 * Makes a throwaway certificate authority in memory and signs server certificates with it. The
 * TestCa constructor builds a self-signed P-256 root and keeps its key; issue() makes a new key
 * and certificate for each call, signs it with the root's key and returns both as PEM text. Both
 * follow the same order: subject and public key, issuer name, extensions, and the signature last,
 * since it covers all the rest.
 */
#include "support/servers/test_ca.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace zelvik::test {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the text is copied into `pem` before BIO_free.
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets computed values find their source: "hash" is taken from the subject's public
  // key, which must already be set, and "keyid" from the issuer's subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(extension != nullptr, "extension");
  // X509_add_ext adds a copy (-1 puts it at the end), so the extension made here is still ours to
  // free.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, valid from an hour ago for a year.
X509* new_certificate(EVP_PKEY* key, const std::string& common_name) {
  // One counter for the whole process, so no two certificates made here share a serial number,
  // whichever authority signs them.
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  return cert;
}

bool is_ip_address(const std::string& name) {
  // 16 bytes hold the larger result, an IPv6 address.
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

struct TestCa::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

TestCa::TestCa(std::string common_name) : keys_(new Keys) {
  keys_->key = EVP_EC_gen("P-256");
  check(keys_->key != nullptr, "key");
  keys_->cert = new_certificate(keys_->key, common_name);
  // Issuer and subject are the same name, which makes this a root.
  X509_set_issuer_name(keys_->cert, X509_get_subject_name(keys_->cert));
  add_extension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
  check(X509_sign(keys_->cert, keys_->key, EVP_sha256()) > 0, "sign");
  cert_pem_ = to_pem(keys_->cert);
}

TestCa::~TestCa() {
  X509_free(keys_->cert);
  EVP_PKEY_free(keys_->key);
  delete keys_;
}

TestCa::Issued TestCa::issue(const std::vector<std::string>& names) const {
  check(!names.empty(), "a certificate needs a name");
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key");
  X509* cert = new_certificate(key, names.front());
  X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
  std::string alt_names;
  for (const std::string& name : names) {
    if (!alt_names.empty()) alt_names += ",";
    alt_names += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  add_extension(cert, keys_->cert, NID_basic_constraints, "CA:FALSE");
  add_extension(cert, keys_->cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_extension(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
  add_extension(cert, keys_->cert, NID_subject_alt_name, alt_names);
  add_extension(cert, keys_->cert, NID_authority_key_identifier, "keyid");
  // Signed with the authority's key, not the new one, so a client that trusts cert_pem_ accepts
  // this certificate.
  check(X509_sign(cert, keys_->key, EVP_sha256()) > 0, "sign");
  Issued issued{to_pem(cert), to_pem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return issued;
}

const TestCa& test_ca() {
  // Built on the first call and shared from then on, so every caller in the process gets the same
  // root.
  static const TestCa ca;
  return ca;
}

}  // namespace zelvik::test
