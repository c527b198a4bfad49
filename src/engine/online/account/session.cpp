/*
 * Keeps the sign-in as one sealed item of the vault, and reads, replaces or removes it there. A
 * save goes from session to JSON to sealed text to the vault file; load_session takes the reverse
 * path and turns a failure on it into no sign-in. The functions that change the store hold
 * vault_lock from the load to the save, so that the change rests on the current items. The helpers
 * ending in _locked don't take the lock themselves.
 */
#include "engine/online/account/session.hpp"

#include <fmt/format.h>

#include <mutex>

#include "engine/core/fs/io_error.hpp"
#include "engine/online/account/record_fields.hpp"
#include "engine/online/vault/vault.hpp"

namespace zelvik {

namespace {

// The item's name is also the associated data given to seal_secret, so both calls must pass the
// same one or the secret does not open.
std::optional<std::string> open_session_text(const Vault& vault) {
  const auto item = vault.items.find(std::string(kSessionItem));
  if (item == vault.items.end()) return std::nullopt;
  return open_secret(kSessionItem, item->second);
}

// Text that does not read as a session counts as no sign-in, and the parser's error is dropped.
std::optional<Session> session_from_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto session = read_session_json(*text);
  if (!session) return std::nullopt;
  return std::move(*session);
}

// The store with the sign-in sealed in; called with vault_lock held.
Status store_session_locked(Vault& vault, const Session& session) {
  // Tested before anything is sealed or changed, so a store marked as not writable keeps its file
  // as it is.
  if (!vault.writable) return fail(std::string(kVaultCorruptText));
  auto sealed = seal_secret(kSessionItem, write_session_json(session));
  if (!sealed) return fail(std::string(kSealFailedText));
  // Only this entry of the loaded map changes; save_vault then gets the whole map, which is how
  // the other secrets survive.
  vault.items[std::string(kSessionItem)] = std::move(*sealed);
  return save_vault(vault.items);
}

// The store without the sign-in; called with vault_lock held.
Status remove_session_locked(Vault& vault, const VaultStoreSeams& seams) {
  // The erase touches only the loaded copy, and the file holds the sign-in until save_vault
  // succeeds. After it, an empty map means that the sign-in was the only secret, which the removal
  // of the file below relies on.
  if (vault.items.erase(std::string(kSessionItem)) == 0 || !vault.writable) return {};
  if (save_vault(vault.items, seams)) return {};
  // The token must not stay on the disk for the next start to sign in with.
  // A store that held the sign-in only can go whole; one with other secrets
  // is left as it is.
  std::string cause;
  if (vault.items.empty()) {
    const auto removed = remove_vault_file(seams);
    if (!removed) return {};
    cause = fmt::format(" ({})", system_error_text(removed));
  }
  // The cause is filled only when removing the file was tried and failed; with other secrets in
  // the store it stays empty and the sentence names just the path.
  return fail(fmt::format(fmt::runtime(kSignOutNotSavedText), path_text(vault_file_path()), cause));
}

}  // namespace

std::string write_session_json(const Session& session) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["token"] = session.token;
  json["account"] = account_to_json(session.account);
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Session> read_session_json(std::string_view text) {
  auto document = parse_json_noting_duplicates(text);
  if (!document) return fail(document.error());
  const auto& value = document->value;
  // The pointers let both shapes share the reading below: an object uses the names, an array "/0"
  // and "/1". The account's pointer also tells the duplicate check where to look, so a repeated
  // "nick" is sought under "/account".
  std::string token_pointer = "/token";
  std::string account_pointer = "/account";
  if (value.is_array()) {
    // The length is settled first because at() throws on an index that is not there.
    if (value.size() != 2) {
      return fail(fmt::format("invalid length {}, expected struct Session with 2 elements", value.size()));
    }
    token_pointer = "/0";
    account_pointer = "/1";
  } else if (!value.is_object()) {
    return fail(record_json::invalid_type(value, "struct Session"));
  } else if (auto fields = record_json::check_fields(*document, "", value, {"token", "account"}); !fields) {
    return fail(fields.error());
  }
  auto token = record_json::text_field(value.at(nlohmann::json::json_pointer(token_pointer)));
  if (!token) return fail(token.error());
  auto account = account_from_json(*document, account_pointer);
  if (!account) return fail(account.error());
  return Session{std::move(*token), std::move(*account)};
}

std::optional<Session> load_session() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(vault_lock());
    text = open_session_text(load_vault());
  }
  // Parsing works on a copy of the text, so the lock is already released here.
  return session_from_text(text);
}

// The two cached members change without a lock, so one object must not be asked from several
// threads at once.
std::optional<std::string> SavedToken::current() {
  // Looked at before the read: a change during the read shows at the next ask.
  auto stamp = platform::file_stamp(vault_file_path());
  // Without a stamp nothing matches, not even an empty stamp_, and the store is read on every
  // call. An empty token_ is cached as well: while nobody is signed in, an unchanged file is not
  // opened again.
  if (stamp && stamp == stamp_) return token_;
  auto session = load_session();
  token_ = session ? std::optional(std::move(session->token)) : std::nullopt;
  stamp_ = stamp;
  return token_;
}

Status save_session(const std::string& token, const Account& account) {
  const Session session{token, account};
  std::lock_guard lock(vault_lock());
  Vault vault = load_vault();
  return store_session_locked(vault, session);
}

Status clear_session(const VaultStoreSeams& seams) {
  std::lock_guard lock(vault_lock());
  Vault vault = load_vault();
  return remove_session_locked(vault, seams);
}

Result<bool> replace_session_if(std::string_view expected_token, const std::optional<Session>& next) {
  std::lock_guard lock(vault_lock());
  Vault vault = load_vault();
  const auto current = session_from_text(open_session_text(vault));
  // Compared under the same lock as the write that follows. If token A was sent to the server and
  // the player has signed in with B since, B is found here, the answer is false and B stays. A
  // sign-in that can no longer be read also gives false.
  if (!current || current->token != expected_token) return false;
  if (!next) {
    if (auto removed = remove_session_locked(vault, VaultStoreSeams::real()); !removed) return fail(removed.error());
    return true;
  }
  if (auto stored = store_session_locked(vault, *next); !stored) return fail(stored.error());
  return true;
}

}  // namespace zelvik
