#pragma once
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"
#include "base/sleep.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/whole_file.hpp"

namespace zelvik {

// Item name to sealed item, in ascending byte order of the names.
using VaultItems = nlohmann::json::object_t;

inline constexpr int kVaultFormat = 2;

// What secrets.bin holds.
enum class VaultLoadKind {
  Empty,    // missing, empty or blank
  Current,  // the current format; `items` holds its items
  Legacy,   // the older masked format; `legacy` holds the whole object
  Corrupt,  // anything else: left as it is, never written over
};

struct VaultLoad {
  VaultLoadKind kind = VaultLoadKind::Empty;
  VaultItems items = {};
  nlohmann::json::object_t legacy = {};
};

// Classifies the store at `path`; `mask_key_present` tells whether the older
// format's secrets.key exists beside it.
VaultLoad parse_vault(const std::filesystem::path& path, bool mask_key_present);

// The store's text: {"items":{…},"v":2}, compact, members in name order.
std::string vault_file_text(const VaultItems& items);

// Writes a whole file as write_whole_file does.
using WriteFileFn =
    std::function<std::error_code(const std::filesystem::path& path, std::string_view bytes, const FileWriteMode& mode)>;

// What writing the store does to the disk; tests watch or fail the steps.
struct VaultFileSeams {
  WriteFileFn write;
  RenameFn rename;
  SleepFn sleep;
  static VaultFileSeams real();
};

// Writes the store through "<path>.tmp" (mode 0600, flushed to the disk
// before the rename, so a crash never leaves a renamed but empty store) and a
// rename, retried after 25, 50, 100 and 200 ms. On failure the temporary file
// is removed and `path` keeps its previous content.
Status write_vault_file(const std::filesystem::path& path, const VaultItems& items,
                        const VaultFileSeams& seams = VaultFileSeams::real());

}  // namespace zelvik
