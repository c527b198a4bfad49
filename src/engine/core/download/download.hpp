#pragma once
// Single downloads over the transfer engine, and the steps every download
// shares: part file names, the cache-busting query and the final rename.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/download_set.hpp"

namespace zelvik {

// Makes `target` hold the expected file: an existing file that verify_file
// accepts (checked on the blocking pool) stays; otherwise it is deleted and
// fetched with download_to.
Status download_file(const std::string& url, const std::filesystem::path& target,
                     const std::optional<Checksum>& checksum, std::optional<uint64_t> size,
                     const std::atomic<bool>* cancel = nullptr, RetryWaitFn retry_wait = real_retry_wait);

// Streams the URL into a part file beside the target, with three attempts
// (a cache-busting query after 404 or 403, resumption of a part file of at
// least 64 MiB), checks the digest or else the size, and renames the part
// file onto the target. Always fetches, even over a good file.
Status download_to(const std::string& url, const std::filesystem::path& target,
                   const std::optional<Checksum>& checksum, std::optional<uint64_t> size,
                   DownloadProgressFn progress = {}, const std::atomic<bool>* cancel = nullptr,
                   RetryWaitFn retry_wait = real_retry_wait);

// Renames a checked part file onto the target; a failed rename still counts
// as success when the target already checks out (another download put a good
// copy there first). The part file is gone afterwards either way.
Status finish_download(const std::filesystem::path& part, const std::filesystem::path& target,
                       const std::optional<Checksum>& checksum, std::optional<uint64_t> size);

// The URL with "nocache=" and the current time in nanoseconds as a query
// parameter ("&" when it already has a query, "?" otherwise).
std::string add_nocache(std::string_view url);

// "<target name>.<pid>-<n>.part" beside the target, n counting up for the process.
std::filesystem::path part_path(const std::filesystem::path& target);

}  // namespace zelvik
