/*
 * Turns a list of native jars into one flat folder of library files and records the result in a
 * stamp file. install_natives drives the work: it builds the stamp text, fetches the jars,
 * compares the text with the stamp on disk and, on a mismatch, has the jars unpacked on a blocking
 * pool. extract_all_natives runs extract_natives for each jar and settles the stamp last, because
 * the stamp vouches for the whole folder. Single failures are gathered in a flag, so one bad jar
 * or entry does not keep the others from being unpacked.
 */
#include "engine/game/install/natives.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/utf8_path.hpp"
#include "engine/core/archive/zip_reader.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/runtime/blocking_call.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/library_downloads.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

// A jar "a.jar" with digest "ab" followed by "b.jar" without a digest gives the lines "a.jar:ab"
// and "b.jar:". A new digest or another list order changes the text and so leads to a new
// extraction.
std::string natives_stamp_text(const std::vector<NativeLibrary>& natives) {
  std::string stamp;
  for (size_t i = 0; i < natives.size(); ++i) {
    const auto& native = natives[i];
    if (i > 0) stamp += '\n';
    stamp += fmt::format("{}:{}", native.download.path, native.download.sha1.value_or(""));
  }
  return stamp;
}

bool natives_stamp_matches(const fs::path& natives_dir, std::string_view stamp, bool verifying) {
  if (verifying) return false;
  // A stamp that is absent or cannot be read counts as a mismatch, so doubt leads to unpacking
  // again.
  auto kept = read_whole_file(natives_dir / utf8_path(kNativesStampFile));
  return kept && *kept && **kept == stamp;
}

namespace {

// The exclude prefixes of a library's "extract", trailing slashes removed.
std::vector<std::string> exclude_prefixes(const nlohmann::json& extract) {
  std::vector<std::string> prefixes;
  const nlohmann::json& exclude = json_member(extract, "exclude");
  if (!exclude.is_array()) return prefixes;
  for (const auto& item : exclude) {
    if (!item.is_string()) continue;
    std::string prefix = item.get<std::string>();
    while (prefix.ends_with('/')) prefix.pop_back();
    prefixes.push_back(std::move(prefix));
  }
  return prefixes;
}

// The file name a native entry lands under; nothing for entries that are not
// native files or are excluded.
std::optional<std::string> native_file_name(std::string_view name, const std::vector<std::string>& excluded) {
  if (name.ends_with('/') || name.starts_with("META-INF")) return std::nullopt;
  for (const auto& prefix : excluded) {
    if (name.starts_with(prefix)) return std::nullopt;
  }
  // Either slash ends a folder part, so "org/x/libfoo.so" lands as "libfoo.so".
  size_t slash = name.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (file.empty() || file == "..") return std::nullopt;
  // The text after the last dot decides, in exact letter case: "libfoo.so.1" yields "1" and is
  // skipped. "README" has no dot and ".so" has nothing before it, so both are skipped too.
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  static constexpr std::array<std::string_view, 4> kNativeExtensions{"dll", "so", "dylib", "jnilib"};
  if (std::ranges::find(kNativeExtensions, file.substr(dot + 1)) == kNativeExtensions.end())
    return std::nullopt;
  return std::string(file);
}

}  // namespace

bool extract_natives(const fs::path& jar, const fs::path& natives_dir, const nlohmann::json& extract) {
  const auto excluded = exclude_prefixes(extract);
  auto reader = ZipReader::open(jar);
  if (!reader) return false;
  (void)platform::create_folders(natives_dir);
  bool complete = true;
  for (size_t i = 0; i < reader->entry_count(); ++i) {
    auto name = reader->entry_name(i);
    // An entry without a readable name could have been a native file, so the jar counts as
    // incomplete. Entries turned away by the checks below do not touch the flag.
    if (!name) {
      complete = false;
      continue;
    }
    auto file = native_file_name(*name, excluded);
    if (!file) continue;
    auto safe = safe_file_name(*file);
    if (!safe) continue;
    auto target = safe_child_path(natives_dir, *safe);
    if (!target) continue;
    if (!reader->extract_entry(i, *target)) complete = false;
  }
  return complete;
}

void extract_all_natives(const std::vector<std::pair<fs::path, nlohmann::json>>& jars,
                         const fs::path& natives_dir, std::string_view stamp) {
  bool complete = true;
  for (const auto& [jar, extract] : jars) {
    // A failed download, which install_natives ignores, shows up here as an absent jar and keeps
    // the stamp from being written.
    if (!platform::entry_status(jar)) {
      complete = false;
      continue;
    }
    if (!extract_natives(jar, natives_dir, extract)) complete = false;
  }
  const fs::path stamp_file = natives_dir / utf8_path(kNativesStampFile);
  if (complete) {
    (void)write_file_atomic(stamp_file, stamp);
  } else {
    (void)platform::remove_file(stamp_file);
  }
}

void install_natives(const std::vector<NativeLibrary>& natives, const fs::path& natives_dir, EventSink& app) {
  if (natives.empty()) return;
  std::string stamp = natives_stamp_text(natives);
  std::vector<LibraryDownload> jars;
  std::vector<std::pair<fs::path, nlohmann::json>> extraction;
  for (const auto& native : natives) {
    jars.push_back(native.download);
    extraction.emplace_back(native.download.file, native.extract);
  }
  (void)download_libraries(jars, app, "Нативные библиотеки…", 45, 48);
  // A match skips the unpacking but not the download step above, which has already run by now.
  if (natives_stamp_matches(natives_dir, stamp, verify_in_progress.load() > 0)) return;
  emit_launch_progress(app, "files", 48, "Распаковываем нативные библиотеки…");
  (void)call_on_blocking_pool([&] { extract_all_natives(extraction, natives_dir, stamp); });
}

}  // namespace zelvik
