#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "base/result.hpp"
#include "base/sleep.hpp"

namespace zelvik {

using RenameFn =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

// What write_file_atomic does to the file system besides plain writes; tests
// replace the rename to produce busy failures that Linux never reports.
struct AtomicWriteSeams {
  RenameFn rename;
  SleepFn sleep;
};

std::error_code real_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes the bytes to "<name>.<pid>.<n>.tmp" beside the target and renames it
// onto the target, retrying a busy rename after 50, 200 and 500 ms. The target
// only ever holds a complete content.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         const AtomicWriteSeams& seams);

// Where write_file_atomic failed: the path it could not create, write or
// rename onto, and the system's error.
struct AtomicWriteFailure {
  std::filesystem::path path;
  std::error_code code;
};

// write_file_atomic for callers that word the failure themselves.
std::expected<void, AtomicWriteFailure> write_file_atomic_checked(const std::filesystem::path& target,
                                                                  std::string_view bytes);
std::expected<void, AtomicWriteFailure> write_file_atomic_checked(const std::filesystem::path& target,
                                                                  std::string_view bytes,
                                                                  const AtomicWriteSeams& seams);

// The JSON value with two-space indentation, sorted keys, no final line break.
Status write_json_pretty(const std::filesystem::path& target, const nlohmann::json& value);
Status write_json_pretty(const std::filesystem::path& target, const nlohmann::json& value,
                         const AtomicWriteSeams& seams);

// What remove_dir_retry does to the disk and how it waits; tests replace the
// removal to meet a folder that cannot be removed, which root never does.
struct RemoveDirSeams {
  std::function<std::error_code(const std::filesystem::path&)> remove_all;
  SleepFn sleep;
  static RemoveDirSeams real();
};

// Removes a folder with its contents; up to five attempts with waits of 150,
// 400, 1000 and 2000 ms. True when the folder is gone.
bool remove_dir_retry(const std::filesystem::path& folder, const SleepFn& sleep = real_sleep);
bool remove_dir_retry(const std::filesystem::path& folder, const RemoveDirSeams& seams);

// Renames through `rename`, retrying a busy failure (a file inside held open
// by a scanner or another program) after 150, 400, 1000 and 2000 ms; the last
// failure otherwise.
std::error_code rename_retrying(const std::filesystem::path& from, const std::filesystem::path& to,
                                const RenameFn& rename = real_rename, const SleepFn& sleep = real_sleep);

}  // namespace zelvik
