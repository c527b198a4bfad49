#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/online/account/account.hpp"
#include "engine/online/vault/vault.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

// The vault item that holds the saved sign-in (also its associated data).
inline constexpr std::string_view kSessionItem = "zelvik:session";

inline constexpr std::string_view kVaultCorruptText =
    "хранилище секретов повреждено или создано другой версией лаунчера — удали secrets.bin, "
    "чтобы войти заново";
inline constexpr std::string_view kSealFailedText = "не удалось зашифровать секрет";
inline constexpr std::string_view kSignOutNotSavedText =
    "Выход не сохранён: вход не удалось убрать из файла {}{} — удали этот файл сам, иначе при следующем "
    "запуске вход вернётся.";

// The saved sign-in: the access token and the identity it belongs to.
struct Session {
  std::string token;
  Account account;

  bool operator==(const Session&) const = default;
};

// {"token":"…","account":{…}}: compact, members in field order.
std::string write_session_json(const Session& session);
// Both members in any order (others skipped) or an array of the two values,
// and nothing but white space after it.
Result<Session> read_session_json(std::string_view text);

// The saved sign-in; nothing when there is none or it cannot be read (another
// key, a damaged item). Never fails, never deletes anything.
std::optional<Session> load_session();

// The saved sign-in's token for a caller that asks for it again and again
// (the presence heartbeat, every 10 to 30 s while a game runs). The store is
// read and opened again only when its file changed since the last read: a
// sign-in or sign-out replaces the file, so it reaches the next ask.
class SavedToken {
 public:
  std::optional<std::string> current();

 private:
  std::optional<platform::FileStamp> stamp_;
  std::optional<std::string> token_;
};

// Replaces the saved sign-in, keeping every other item of the vault.
Status save_session(const std::string& token, const Account& account);

// Removes the saved sign-in; writes nothing when there was none. When the
// store cannot be rewritten without it and holds nothing else, the store file
// itself is removed instead. Fails, with the player's sentence, only when the
// sign-in stays on the disk.
Status clear_session(const VaultStoreSeams& seams = VaultStoreSeams::real());

// For a check that talked to the server without holding the vault's lock:
// under the lock, replaces the saved sign-in with `next` (or removes it when
// `next` is empty) only while its token is still `expected_token`. False when
// the saved sign-in changed meanwhile (a sign-out or another sign-in), and
// then nothing is written; a sign-in that stays on the disk is the error.
Result<bool> replace_session_if(std::string_view expected_token, const std::optional<Session>& next);

}  // namespace zelvik
