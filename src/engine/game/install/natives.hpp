#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/mcmeta/libraries.hpp"

namespace zelvik {

// In the natives folder: what the last complete extraction unpacked.
inline constexpr std::string_view kNativesStampFile = ".zelvik-natives";

// One "{path}:{sha1}" line per native jar, in list order, joined by line
// feeds, no line feed at the end.
std::string natives_stamp_text(const std::vector<NativeLibrary>& natives);

// True when the extraction can be skipped: no file check runs and the stamp
// file holds exactly the stamp text's bytes.
bool natives_stamp_matches(const std::filesystem::path& natives_dir, std::string_view stamp, bool verifying);

// Unpacks the native files of one jar (".dll", ".so", ".dylib", ".jnilib"
// entries outside META-INF and the exclude prefixes of `extract`) flat into
// the natives folder. True when the jar opened and every selected entry was
// written.
bool extract_natives(const std::filesystem::path& jar, const std::filesystem::path& natives_dir,
                     const nlohmann::json& extract);

// Unpacks every jar, in order. The stamp is written only when every jar was
// there, opened and gave all its native files; otherwise an old stamp is
// removed, so that the next installation tries again instead of trusting a
// folder that misses files.
void extract_all_natives(const std::vector<std::pair<std::filesystem::path, nlohmann::json>>& jars,
                         const std::filesystem::path& natives_dir, std::string_view stamp);

// The natives step of an installation: nothing without native jars;
// otherwise the jars are fetched ("Нативные библиотеки…", 45 to 48 %, a
// failure ignored) and, unless the stamp matches, unpacked after
// "Распаковываем нативные библиотеки…" at 48 %. Never fails.
void install_natives(const std::vector<NativeLibrary>& natives, const std::filesystem::path& natives_dir,
                     EventSink& app);

}  // namespace zelvik
