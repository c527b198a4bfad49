#include "platform/key_protector.hpp"

#include <windows.h>
#include <dpapi.h>

namespace zelvik::platform {
namespace {

std::optional<std::string> take_blob(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

// DPAPI in the current user's scope: only this user on this computer can
// open the blob, and the blob itself is what is kept on disk.
class DpapiProtector : public KeyProtector {
 public:
  std::optional<std::string> protect(std::string_view secret) const override {
    DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Zelvik launcher vault key", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
      return std::nullopt;
    }
    return take_blob(out);
  }

  std::optional<std::string> unprotect(std::string_view blob) const override {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return std::nullopt;
    }
    return take_blob(out);
  }

  // The blob holds the secret itself: nothing is kept elsewhere.
  void discard(std::string_view) const override {}
};

}  // namespace

const KeyProtector& user_key_protector() {
  static const DpapiProtector protector;
  return protector;
}

}  // namespace zelvik::platform
