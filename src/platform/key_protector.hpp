#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik::platform {

// Keeps a small secret safe for the current user so that a copy of the data
// folder taken elsewhere cannot open it. Neither call ever shows a dialog.
class KeyProtector {
 public:
  virtual ~KeyProtector() = default;
  // A blob to keep on disk in place of the secret; nothing when the secret
  // cannot be protected (then nothing must be written).
  virtual std::optional<std::string> protect(std::string_view secret) const = 0;
  // The secret behind a blob made by protect; nothing when it cannot be had.
  virtual std::optional<std::string> unprotect(std::string_view blob) const = 0;
  // Forgets what protect kept for a blob that will never be stored.
  virtual void discard(std::string_view blob) const = 0;
};

// The user's protector: on Linux the Secret Service (the desktop keyring)
// keeps the secret and the blob is only the item's id; it fails at once when
// no unlocked Secret Service answers on the session bus.
const KeyProtector& user_key_protector();

}  // namespace zelvik::platform
