/*
 * Reads the store file into one of four kinds and writes it back by replacing it whole. Reading
 * goes from cheap checks on the text to the shape of the JSON, and whatever fits no known format
 * is reported as corrupt instead of raising an error. Writing goes through a temporary file and a
 * rename, with the disk steps passed in as functions so that they can be replaced.
 */
#include "engine/online/vault/vault_file.hpp"

#include <fmt/format.h>

#include <array>

#include "base/text.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/online/vault/hex.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string write_error_text(const std::error_code& error) {
  return fmt::format(
      "не удалось сохранить вход на диск ({}) — проверь, что папка лаунчера доступна для записи "
      "и её не блокирует антивирус",
      system_error_text(error));
}

bool is_current_version(const nlohmann::json& object) {
  const auto v = object.find("v");
  // The type is tested before the value is read, so a "v" that is text, negative or fractional is
  // simply not current, and get does not throw.
  return v != object.end() && v->is_number_unsigned() && v->get<uint64_t>() == kVaultFormat;
}

bool is_legacy_item(const nlohmann::json& value) {
  return value.is_string() && hex_decode(value.get_ref<const std::string&>()).has_value();
}

}  // namespace

VaultLoad parse_vault(const std::filesystem::path& path, bool mask_key_present) {
  const VaultLoad corrupt{.kind = VaultLoadKind::Corrupt};
  auto content = read_whole_file(path);
  // A file that exists but cannot be read is corrupt, not empty: load_vault then marks the store
  // as not writable, and its content is not lost to a later save. A missing file is the inner
  // empty value, tested next.
  if (!content) return corrupt;
  if (!*content) return {.kind = VaultLoadKind::Empty};
  const std::string& text = **content;
  if (!is_valid_utf8(text)) return corrupt;
  if (trim_unicode(text).empty()) return {.kind = VaultLoadKind::Empty};
  // The JSON library would skip a byte-order mark; a store never has one.
  if (text.starts_with(kUtf8Bom)) return corrupt;
  auto parsed = parse_json_bounded(text);
  if (!parsed || !parsed->is_object()) return corrupt;
  const nlohmann::json& value = *parsed;

  if (is_current_version(value)) {
    VaultLoad load{.kind = VaultLoadKind::Current};
    // A current store without an items object still loads, with no items.
    if (auto items = value.find("items"); items != value.end() && items->is_object()) {
      load.items = items->get<VaultItems>();
    }
    return load;
  }
  // The older format has no version mark, so it is recognised by the key file beside it and by
  // every value being hexadecimal text. {"a":"0aff"} is legacy with the key file and corrupt
  // without it; {} is corrupt either way.
  if (value.empty() || !mask_key_present) return corrupt;
  if (value.contains("v") || value.contains("items")) return corrupt;
  for (const auto& [name, item] : value.items()) {
    if (!is_legacy_item(item)) return corrupt;
  }
  return {.kind = VaultLoadKind::Legacy, .legacy = value.get<nlohmann::json::object_t>()};
}

std::string vault_file_text(const VaultItems& items) {
  nlohmann::json file = nlohmann::json::object();
  file["items"] = items;
  file["v"] = kVaultFormat;
  // Invalid UTF-8 in a string is replaced; the default handler would throw here.
  return file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

VaultFileSeams VaultFileSeams::real() {
  return {.write = [](const std::filesystem::path& path, std::string_view bytes,
                      const FileWriteMode& mode) { return write_whole_file(path, bytes, mode); },
          .rename = real_rename,
          .sleep = real_sleep};
}

Status write_vault_file(const std::filesystem::path& path, const VaultItems& items,
                        const VaultFileSeams& seams) {
  auto temp = path;
  // The suffix keeps the temporary file in the same folder, so the rename stays within one file
  // system and can replace the store in one step.
  temp += ".tmp";
  const auto give_up = [&](const std::error_code& error) -> Status {
    (void)platform::remove_file(temp);
    // The error passed in is the one reported; the outcome of the removal is ignored.
    return fail(write_error_text(error));
  };

  std::error_code error;
  if (!temp.parent_path().empty()) error = platform::create_folders(temp.parent_path());
  if (error) return give_up(error);
  error = seams.write(temp, vault_file_text(items), FileWriteMode{.permissions = 0600, .flush = true});
  if (error) return give_up(error);

  static constexpr std::array<std::chrono::milliseconds, 4> kPauses{
      std::chrono::milliseconds(25), std::chrono::milliseconds(50), std::chrono::milliseconds(100),
      std::chrono::milliseconds(200)};
  for (size_t attempt = 0;; ++attempt) {
    error = seams.rename(temp, path);
    if (!error) return {};
    // There are four pauses and so five renames: attempts 0 to 3 each wait after failing, 375 ms
    // in total, and attempt 4 gives up.
    if (attempt == kPauses.size()) return give_up(error);
    seams.sleep(kPauses[attempt]);
  }
}

}  // namespace zelvik
