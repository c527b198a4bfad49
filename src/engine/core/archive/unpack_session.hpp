#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// Opens the archive for reading: the open file, or the player's sentence.
Result<platform::FileHandle> open_archive(const std::filesystem::path& archive);

// What one unpacking created, so that a failure can take it all back: files in
// creation order, folders outermost first.
struct UnpackTracking {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
};

// Records the folder and its ancestors that do not exist yet (outermost first,
// each before it is created), then creates the folder with all parents.
std::error_code create_dirs_tracked(UnpackTracking& tracking, const std::filesystem::path& folder);

// Adds a declared entry size; the sum saturates instead of wrapping.
uint64_t add_declared_size(uint64_t sum, uint64_t size);

// Refuses a declared sum above kUnpackSizeLimit with the player's sentence.
Status check_declared_total(uint64_t sum);

// "Архив повреждён: {reader's message}".
std::string damaged_archive_text(std::string_view reader_message);

// Where an archive entry lands: its path below the destination and the text of
// that path relative to it, as the player sees it in messages.
struct EntryTarget {
  std::filesystem::path path;
  std::string relative;
};

// Reads an entry's next bytes into the buffer: the count, 0 at the entry's end,
// or the reader's failure in words.
using EntryReadFn = std::function<std::expected<size_t, std::string>(std::span<char>)>;

// The disk side of one unpacking, shared by the ZIP and tar readers: where an
// entry may land, the write budget, writing entries and taking everything back.
class UnpackSession {
 public:
  UnpackSession(std::filesystem::path destination, uint64_t declared_sum, const UnpackSeams& seams);

  // The entry's place, or nothing when it must be skipped: a name holding NUL,
  // starting at a drive, share or root, or climbing above its start with "..";
  // nothing left once the top-level folder is dropped; or refused by safe_join.
  std::optional<EntryTarget> target_of(std::string_view raw_name) const;

  Status make_folder(const EntryTarget& target);

  // Writes the entry's data to a fresh file with the given permission bits,
  // at most the smaller of the remaining budget and the declared size.
  Status write_file(const EntryTarget& target, uint64_t declared_size, unsigned permissions,
                    const EntryReadFn& read);

  // Makes `target` a hard link to a file this session wrote earlier; a link to
  // anything else is skipped.
  Status link_file(const EntryTarget& target, const EntryTarget& existing);

  // Removes everything this session created and answers the failure text, with
  // the first path that could not be removed appended.
  std::string clean_up(std::string failure);

 private:
  Status clear_place_for(const std::filesystem::path& file);

  std::filesystem::path destination_;
  uint64_t budget_;
  const UnpackSeams& seams_;
  UnpackTracking tracking_;
  std::unordered_set<std::string> written_;
};

}  // namespace zelvik
