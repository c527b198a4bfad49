#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/sleep.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/java/java_sources.hpp"
#include "engine/game/java/managed_java.hpp"

namespace zelvik {

// A placed runtime that is not a valid Java home.
inline constexpr std::string_view kJavaIncompleteText =
    "Java распаковалась не полностью — попробуй запустить ещё раз";

// Fetches one runtime archive, checked against its digest and size.
using JavaArchiveDownloadFn =
    std::function<Status(const std::string& url, const std::filesystem::path& archive,
                         const Checksum& checksum, std::optional<uint64_t> size)>;

// What installing a Java runtime does to the network and the disk besides
// plain folder work; tests point the sources at loopback servers and replace
// the rest to meet failures root never meets (a full disk, a folder that
// resists removal, a busy rename).
struct JavaInstallSeams {
  JavaSources sources;
  JavaArchiveDownloadFn download;
  // Removes an old runtime folder or a temporary one, retrying a while.
  RemoveFolderFn remove_folder;
  // Removes one leftover of an earlier install, once.
  RemoveFolderFn remove_leftover;
  RenameFn rename;
  SleepFn sleep;
  JsonFetchSeams json;

  static JavaInstallSeams real();
};

// Fills `target` with a valid Java home of the major: asks Adoptium and Azul
// for a JRE archive of this system (os and archive kind of the host, arch the
// variant or "x64"), downloads it from the first address that works (Adoptium,
// its mirror, Azul), unpacks it into `target` and lifts a runtime unpacked one
// folder too deep. Called by install_java_runtime, under its lock.
Status download_java_runtime(EventSink& app, const std::filesystem::path& target, uint32_t major,
                             const std::optional<std::string>& variant,
                             const JavaInstallSeams& seams = JavaInstallSeams::real());

}  // namespace zelvik
