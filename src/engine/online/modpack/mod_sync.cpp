#include "engine/online/modpack/mod_sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/modpack/percent_encode.hpp"
#include "platform/file_system.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct ModFile {
  std::string file;  // trimmed, checked
  std::string display;
  std::string sha512;
  std::optional<uint64_t> size;
};

bool is_sha512_hex(std::string_view hex) {
  return hex.size() == 128 && std::all_of(hex.begin(), hex.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string string_member(const json& entry, const char* key) {
  if (!entry.is_object()) return {};
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

Result<ModFile> read_entry(const json& entry) {
  const std::string raw = string_member(entry, "file");
  auto name = safe_file_name(raw);
  if (!name) return std::unexpected(fmt::format("Сервер прислал некорректное имя мода: {}", name.error()));
  const std::string sha512 = ascii_lower(string_member(entry, "sha512"));
  if (name->size() < 4 || !name->ends_with(".jar") || !is_sha512_hex(sha512)) {
    return std::unexpected(fmt::format("Сервер прислал неполное описание мода «{}».", raw));
  }
  ModFile mod{*name, *name, sha512, std::nullopt};
  if (entry.is_object()) {
    if (const auto it = entry.find("name"); it != entry.end() && it->is_string())
      mod.display = it->get<std::string>();
    if (const auto it = entry.find("size"); it != entry.end() && it->is_number_integer()) {
      if (it->is_number_unsigned()) {
        mod.size = it->get<uint64_t>();
      } else if (it->get<int64_t>() >= 0) {
        mod.size = static_cast<uint64_t>(it->get<int64_t>());
      }
    }
  }
  return mod;
}

// Removes every entry of the folder that is not a kept mod. A file counts as
// kept by its name or by being the same file as a kept one (a folder that
// ignores letter case shows one file under two spellings). Links are removed
// as links; failures are ignored.
void remove_unlisted(const fs::path& folder, const std::unordered_set<std::string>& kept_names,
                     const std::vector<fs::path>& kept_paths) {
  const auto entries = platform::list_folder(folder);
  if (!entries) return;
  std::vector<fs::path> doomed;
  for (const auto& entry : *entries) {
    if (kept_names.contains(path_utf8(entry.name))) continue;
    const auto path = folder / entry.name;
    if (entry.kind != platform::EntryKind::Link) {
      const bool same_as_kept = std::any_of(kept_paths.begin(), kept_paths.end(), [&](const fs::path& kept) {
        std::error_code same_error;
        return fs::equivalent(path, kept, same_error);
      });
      if (same_as_kept) continue;
    }
    doomed.push_back(path);
  }
  for (const auto& path : doomed) platform::remove_tree(path);
}

}  // namespace

fs::path server_mods_dir() { return profile_dir(kServerProfileId) / "mods"; }

std::string mod_download_url(std::string_view account_base, std::string_view file_name) {
  return fmt::format("{}/zelvik/files/{}", account_base, percent_encode(file_name));
}

Status sync_mods(EventSink& app, const json& modpack, std::string_view account_base,
                 const DownloadOptions& download_options) {
  const fs::path folder = server_mods_dir();
  std::error_code error = platform::create_folders(folder);
  if (error) return std::unexpected(io_error_text("Папка модов", folder, error));

  json mods = json::array();
  if (modpack.is_object()) {
    if (const auto it = modpack.find("mods"); it != modpack.end()) {
      // An explicit empty list empties the folder; anything else that is not
      // a list is a broken build, and a broken build must not wipe the mods.
      if (!it->is_array()) return std::unexpected(std::string(kBadModpackText));
      mods = *it;
    }
  }

  // The entries are checked in order; the first bad one ends the sync once the
  // good ones before it are fetched, as fetching one after another would.
  std::vector<ModFile> files;
  std::optional<std::string> entry_failure;
  for (const auto& entry : mods) {
    if (auto cancelled = check_launch_cancelled(); !cancelled) return cancelled;
    auto mod = read_entry(entry);
    if (!mod) {
      entry_failure = mod.error();
      break;
    }
    files.push_back(std::move(*mod));
  }

  const size_t total = std::max<size_t>(mods.size(), 1);
  auto report = [&](size_t index) {
    const float pct = static_cast<float>(index) * 20.0f / static_cast<float>(total) + 5.0f;
    emit_launch_progress(app, "mods", pct, fmt::format("Моды: {}", files[index].display));
  };

  std::vector<Download> downloads;
  downloads.reserve(files.size());
  for (const auto& mod : files) {
    Download download;
    download.url = mod_download_url(account_base, mod.file);
    download.target = folder / utf8_path(mod.file);
    download.checksum = Checksum{ChecksumKind::Sha512, mod.sha512};
    download.size = mod.size;
    // A listed mod is a file of the folder's own. A link in its place (to a
    // copy elsewhere, or into a folder the sync then removes as unlisted)
    // counts as a bad file: removed as a link, and the mod fetched.
    download.place = [target = download.target] {
      if (const auto status = platform::entry_status(target, false);
          status && status->kind == platform::EntryKind::Link) {
        (void)platform::remove_file(target);
      }
      return false;
    };
    downloads.push_back(std::move(download));
  }
  DownloadOptions options = download_options;
  if (!options.cancel) options.cancel = &launch_cancel_flag;

  // Progress names each mod in list order, when every mod before it is done.
  std::vector<bool> done(files.size(), false);
  size_t reported = 0;
  if (!files.empty()) report(reported++);
  const auto results = download_all(std::move(downloads), options, [&](size_t index, const Status&) {
    done[index] = true;
    while (reported < files.size() && done[reported - 1] && !launch_cancel_flag.load()) report(reported++);
  });

  if (launch_cancel_flag.load()) return std::unexpected(std::string(kLaunchCancelledText));
  // The player sees which mod failed and why; the address, with the query
  // that got past a cache, helps only whoever reads the update log.
  std::optional<std::string> download_failure;
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i]) continue;
    const DownloadFailure& failure = results[i].error();
    updater_log(fmt::format("мод «{}» не скачался: {}", files[i].display, failure.text()));
    if (!download_failure) {
      download_failure = fmt::format("Не удалось скачать мод «{}»: {}", files[i].display, failure.reason);
    }
  }
  if (download_failure) return std::unexpected(std::move(*download_failure));
  if (entry_failure) return std::unexpected(*entry_failure);

  const auto own = modpack.is_object() ? modpack.find("ownMods") : modpack.end();
  if (modpack.is_object() && own != modpack.end() && own->is_boolean() && own->get<bool>()) return {};
  std::unordered_set<std::string> kept_names;
  std::vector<fs::path> kept_paths;
  for (const auto& mod : files) {
    kept_names.insert(mod.file);
    kept_paths.push_back(folder / utf8_path(mod.file));
  }
  remove_unlisted(folder, kept_names, kept_paths);
  return {};
}

}  // namespace zelvik
