// The object store: one copy of each SHA-1-named game file inside the game
// folder, placed wherever it is needed as a hard link. It is an optimisation
// only, so every failure here is silent and the caller downloads instead.
#include "engine/core/download/object_store.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/folders.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// A regular file (symbolic links are not followed) of at least the store's size.
bool storable(const fs::path& path) {
  auto status = platform::entry_status(path, false);
  return status && status->kind == platform::EntryKind::File && status->size >= kStoreMinimumSize;
}

// An entry of any kind or size counts as present, a symbolic link included, so neither store_put
// nor the place step touches it.
bool has_metadata(const fs::path& path) { return platform::entry_status(path, false).has_value(); }

}  // namespace

std::error_code real_hard_link(const fs::path& existing, const fs::path& link) {
  std::error_code error;
  fs::create_hard_link(existing, link, error);
  return error;
}

std::optional<fs::path> store_object_path(std::string_view sha1) {
  bool hex = sha1.size() == 40 && std::ranges::all_of(sha1, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
             });
  if (!hex) return std::nullopt;
  // Both spellings of a digest must reach the same object: "ABCD..." and "abcd..." both land in
  // objects/ab under the lower-case name.
  std::string name = ascii_lower(sha1);
  return game_dir() / "objects" / utf8_path(name.substr(0, 2)) / utf8_path(name);
}

void store_put(const fs::path& file, std::string_view sha1, const HardLinkFn& hard_link) {
  auto object = store_object_path(sha1);
  if (!object || has_metadata(*object) || !storable(file)) return;
  std::error_code error = platform::create_folders(object->parent_path());
  if (error) return;
  // The result is dropped because a failed link only leaves the store without this object; the
  // downloaded file itself is untouched.
  hard_link(file, *object);
}

bool store_link(std::string_view sha1, const fs::path& target, const HardLinkFn& hard_link) {
  auto object = store_object_path(sha1);
  if (!object || !storable(*object)) return false;
  // All links to an object share the same bytes, so a write through one changes every other. The
  // whole object is therefore hashed before each use, not only when it is stored.
  RunningDigest digest(ChecksumKind::Sha1);
  if (!feed_file(digest, *object, kVerifyReadSize)) return false;
  if (!Checksum{ChecksumKind::Sha1, std::string(sha1)}.matches(digest.finish())) {
    (void)platform::remove_file(*object);  // changed in place through one of its links
    // With the bad object gone, a later store_put can add a good one; left there, it would block
    // that, since existing objects are never replaced.
    return false;
  }
  return link_via_temp(*object, target, hard_link);
}

bool link_via_temp(const fs::path& source, const fs::path& target, const HardLinkFn& hard_link) {
  fs::path folder = target.parent_path();
  if (folder.empty()) return false;
  std::error_code error = platform::create_folders(folder);
  if (error) return false;
  // The temporary name sits beside the target, so the rename stays inside one folder. A leftover
  // of that name is removed first, because a hard link cannot be created over an existing entry.
  fs::path link = target;
  link += ".link";
  (void)platform::remove_file(link);
  // The target is still untouched here, so a refused link, as across file systems, costs the
  // caller nothing but the attempt.
  if (hard_link(source, link)) {
    (void)platform::remove_file(link);
    return false;
  }
  if (platform::rename_replacing(link, target)) {
    (void)platform::remove_file(link);
    return false;
  }
  return true;
}

Download shared_download(std::string url, fs::path target, std::optional<std::string> sha1,
                         std::optional<uint64_t> size, HardLinkFn hard_link) {
  Download download{.url = std::move(url), .target = std::move(target), .size = size};
  if (!sha1 || sha1->empty()) return download;
  download.checksum = Checksum{ChecksumKind::Sha1, *sha1};
  // The functions own copies of the target, digest and linker, as they run after this call has
  // returned. The path is copied from download.target because the parameter has already been moved
  // from.
  download.place = [target = download.target, sha1 = *sha1, hard_link] {
    return !has_metadata(target) && store_link(sha1, target, hard_link);
  };
  // The finished target becomes the object by a link, so storing it takes no second copy of the
  // data.
  download.after = [target = download.target, sha1 = *sha1, hard_link] {
    store_put(target, sha1, hard_link);
  };
  return download;
}

Status download_shared(const std::string& url, const fs::path& target, const std::optional<std::string>& sha1,
                       std::optional<uint64_t> size, const std::atomic<bool>* cancel, HardLinkFn hard_link) {
  return download_one(shared_download(url, target, sha1, size, std::move(hard_link)), {.cancel = cancel});
}

}  // namespace zelvik
