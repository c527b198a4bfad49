#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"
#include "engine/core/download/download.hpp"

namespace zelvik {

// Only regular files of at least this size enter the store or come from it.
inline constexpr uint64_t kStoreMinimumSize = 65536;

// Makes `link` a hard link to `existing`; tests pass one that fails as a
// link across file systems does.
using HardLinkFn =
    std::function<std::error_code(const std::filesystem::path& existing, const std::filesystem::path& link)>;
std::error_code real_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);

// <game folder>/objects/<first two digits>/<40 digits>, lower case, for a
// SHA-1 of exactly 40 hexadecimal digits in either case; nothing otherwise.
std::optional<std::filesystem::path> store_object_path(std::string_view sha1);

// Adds a downloaded file to the store as a hard link when its object is
// missing. An existing object is never replaced; every failure is silent.
void store_put(const std::filesystem::path& file, std::string_view sha1,
               const HardLinkFn& hard_link = real_hard_link);

// True when `target` now is a good copy linked from the store. The object is
// hashed first; one whose content no longer matches its name is deleted.
bool store_link(std::string_view sha1, const std::filesystem::path& target,
                const HardLinkFn& hard_link = real_hard_link);

// Replaces `target` with a hard link to `source` through "<name>.link";
// true on success.
bool link_via_temp(const std::filesystem::path& source, const std::filesystem::path& target,
                   const HardLinkFn& hard_link = real_hard_link);

// A download that takes its file from the store when the target is missing,
// and adds the file to the store after every success. Without a SHA-1 (none,
// or empty) it is a plain download_file.
Download shared_download(std::string url, std::filesystem::path target, std::optional<std::string> sha1,
                         std::optional<uint64_t> size, HardLinkFn hard_link = real_hard_link);

// The single-file form of shared_download.
Status download_shared(const std::string& url, const std::filesystem::path& target,
                       const std::optional<std::string>& sha1, std::optional<uint64_t> size,
                       const std::atomic<bool>* cancel = nullptr, HardLinkFn hard_link = real_hard_link);

}  // namespace zelvik
