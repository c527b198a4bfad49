/*
 * Stores a secret as an item in the desktop's keyring and hands back only a random id, so the
 * returned blob does not contain the secret itself. protect creates the item under that id;
 * unprotect and discard find it again through the same schema and attributes, after checking that
 * the blob has the shape protect writes. The protector keeps no state between calls. Failures
 * surface as nullopt, except in discard, which reports nothing.
 */
#include "platform/key_protector.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "platform/system_random.hpp"

namespace zelvik::platform {

namespace {

// The keyring item of the vault key: found by the application's name and the
// random id that vault.key holds.
const SecretSchema kKeySchema = {"ru.zelvikrp.launcher.VaultKey",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {
                                     {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
constexpr const char* kApplication = "ru.zelvikrp.launcher";
constexpr const char* kItemLabel = "Зельвик РП: ключ хранилища входа";
// 16 random bytes make a blob of 32 digits. is_item_id checks this length, so after a change here
// ids written earlier would be refused and their items no longer found.
constexpr size_t kIdBytes = 16;

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// The error text is thrown away: callers judge success by the returned object and call this either
// way, so null has to be accepted.
void drop(GError* error) {
  if (error) g_error_free(error);
}

// The table owns its keys and values and frees both with g_free, which is why even the constants
// are duplicated. g_strndup copies exactly id.size() bytes, since a string_view need not end in a
// zero.
std::unique_ptr<GHashTable, HashTableUnref> attributes_for(std::string_view id) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("application"), g_strdup(kApplication));
  g_hash_table_insert(table, g_strdup("id"), g_strndup(id.data(), id.size()));
  return std::unique_ptr<GHashTable, HashTableUnref>(table);
}

// An id is what protect writes: lower-case hexadecimal of kIdBytes bytes.
bool is_item_id(std::string_view blob) {
  if (blob.size() != kIdBytes * 2) return false;
  for (char c : blob) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The session asked for here is what secrets are transferred through. A null result means no
// service could be reached, and callers must test for it before use.
GObjectPtr<SecretService> open_service() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  drop(error);
  return GObjectPtr<SecretService>(service);
}

class SecretServiceProtector final : public KeyProtector {
 public:
  std::optional<std::string> protect(std::string_view secret) const override {
    unsigned char raw[kIdBytes];
    if (!fill_system_random(raw, sizeof raw)) return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : raw) {
      // High half first: the byte 0x3f adds '3' and then 'f'. The digits are lower case because
      // is_item_id refuses upper case.
      id += kDigits[byte >> 4];
      id += kDigits[byte & 0xf];
    }
    auto service = open_service();
    if (!service) return std::nullopt;
    GError* error = nullptr;
    // Only an already unlocked default collection is used: unlocking would
    // show the desktop's prompt, and the launcher never shows one for this.
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    drop(error);
    // The collection is null when no default one exists as well as when the call failed; both end
    // the attempt before anything is written.
    if (!collection || secret_collection_get_locked(collection.get())) return std::nullopt;
    // The length is passed explicitly, so a secret may contain zero bytes.
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
    auto attributes = attributes_for(id);
    // drop frees the error but leaves the pointer as it was; GLib expects it to be null at the
    // start of the next call.
    error = nullptr;
    // The create flag does not ask to replace an item with equal attributes; the fresh id made by
    // each call is what keeps items apart.
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &kKeySchema, attributes.get(),
                                                        kItemLabel, value.get(), SECRET_ITEM_CREATE_NONE,
                                                        nullptr, &error));
    drop(error);
    if (!item) return std::nullopt;
    // The id leaves only once the item exists, so a caller never stores one for a failed creation.
    return id;
  }

  std::optional<std::string> unprotect(std::string_view blob) const override {
    // Anything that is not 32 lower-case hexadecimal digits is turned away before the keyring is
    // contacted.
    if (!is_item_id(blob)) return std::nullopt;
    auto service = open_service();
    if (!service) return std::nullopt;
    auto attributes = attributes_for(blob);
    GError* error = nullptr;
    // Secrets of locked items are not loaded, and nothing is unlocked here.
    GList* items = secret_service_search_sync(service.get(), &kKeySchema, attributes.get(),
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    drop(error);
    std::optional<std::string> secret;
    // The first item that yields a secret ends the loop. A failed search leaves the list null, so
    // the loop is skipped and the result stays nullopt.
    for (GList* at = items; at && !secret; at = at->next) {
      SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(at->data));
      if (!value) continue;
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      // Copied by length into our own string, because the bytes belong to the value released on
      // the next line.
      secret = std::string(bytes, length);
      secret_value_unref(value);
    }
    // The search hands over both the list and a reference to each item, so both are released here,
    // also for items the loop did not reach.
    g_list_free_full(items, g_object_unref);
    return secret;
  }

  void discard(std::string_view blob) const override {
    if (!is_item_id(blob)) return;
    auto service = open_service();
    if (!service) return;
    auto attributes = attributes_for(blob);
    GError* error = nullptr;
    // Removes unlocked items that match the id. The outcome is ignored, so a caller cannot tell a
    // removed item from one that was absent.
    secret_service_clear_sync(service.get(), &kKeySchema, attributes.get(), nullptr, &error);
    drop(error);
  }
};

}  // namespace

const KeyProtector& user_key_protector() {
  static const SecretServiceProtector protector;
  return protector;
}

}  // namespace zelvik::platform
