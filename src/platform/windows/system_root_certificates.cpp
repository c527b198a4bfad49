#include "platform/system_root_certificates.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>

namespace zelvik::platform {

namespace {

bool within_validity(const CERT_INFO& info) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return CompareFileTime(&info.NotBefore, &now) <= 0 && CompareFileTime(&now, &info.NotAfter) <= 0;
}

// A key usage that leaves out certificate signing rules the authority out; no
// key usage at all leaves it in.
bool may_sign_certificates(const CERT_CONTEXT& certificate) {
  BYTE usage[2] = {};
  SetLastError(0);
  if (CertGetIntendedKeyUsage(certificate.dwCertEncodingType, certificate.pCertInfo, usage, sizeof(usage))) {
    return (usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) != 0;
  }
  return GetLastError() == 0;
}

// The enhanced key usage of the certificate and of the store's properties for
// it: none at all means every use; an empty list, no use.
bool may_authenticate_servers(const CERT_CONTEXT& certificate, std::vector<BYTE>& buffer) {
  DWORD size = 0;
  if (!CertGetEnhancedKeyUsage(&certificate, 0, nullptr, &size)) return false;
  buffer.resize(std::max<size_t>(size, sizeof(CERT_ENHKEY_USAGE)));
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!CertGetEnhancedKeyUsage(&certificate, 0, usage, &size)) return false;
  if (usage->cUsageIdentifier == 0) return static_cast<HRESULT>(GetLastError()) == CRYPT_E_NOT_FOUND;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> server_root_certificates() {
  std::vector<std::string> found;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return found;
  std::vector<BYTE> usage_buffer;
  const CERT_CONTEXT* certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    if (certificate->pbCertEncoded == nullptr || !within_validity(*certificate->pCertInfo) ||
        !may_sign_certificates(*certificate) || !may_authenticate_servers(*certificate, usage_buffer)) {
      continue;
    }
    found.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return found;
}

}  // namespace zelvik::platform
