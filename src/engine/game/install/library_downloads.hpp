#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/mcmeta/libraries.hpp"

namespace zelvik {

// Library downloads in flight at once.
inline constexpr size_t kLibraryConcurrency = 24;

// The comparison form of a target file: "\" and "/" both separate, empty
// components dropped, letters compared exactly.
std::string library_target_key(const std::filesystem::path& file);

// Fetches the libraries through the shared object store, at most 24 at once,
// in list order; a repeated target file is fetched once. After every finished
// download (the K-th of `total` = max(n, 1)) a "files" progress event with the
// message goes out when K is a multiple of max(1, total / 12) or the last one,
// at start + (end − start) × K / total. Every download runs to its end; the
// result is the error of the first one that finished with a failure.
Status download_libraries(const std::vector<LibraryDownload>& items, EventSink& app, std::string_view message,
                          float start, float end);

}  // namespace zelvik
