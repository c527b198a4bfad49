#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "engine/game/mcmeta/libraries.hpp"

namespace zelvik {

// True when a present library file needs no download: it exists, carries no
// mark of a failed check (failed_check_mark), and while a file check runs a
// ".jar" (any letter case) must also open as an intact archive.
bool file_intact(const std::filesystem::path& file);

// Beside a library kept after it failed its check because no replacement
// passed its own ("<file>.zelvik-broken"): the next launch fetches it again
// instead of putting it on the class path.
std::filesystem::path failed_check_mark(const std::filesystem::path& file);

// Loader libraries are code and never travel in the clear: an address in plain
// http (the scheme in any letter case) becomes the same address over https,
// where the maven hosts serve the same paths. Any other address is unchanged.
std::string https_library_url(std::string url);

// Fetches a mod loader's libraries that are missing or broken, at most 24 at
// once, without progress. Each file is checked against the SHA-1 its entry
// publishes, else against the ".sha1" file published beside it; only when the
// server answers that file with 404 or 410 is the library fetched unchecked.
// A ".sha1" that cannot be fetched or read fails that library. A broken file
// stays where it is until its replacement has arrived and passed its check,
// marked meanwhile (failed_check_mark).
// The outcome of each item in list order: success for one with nothing to
// fetch, and a repeated file shares the outcome of its first item.
std::vector<Status> fetch_loader_libraries(const std::vector<LibraryDownload>& items);

// fetch_loader_libraries; with `report_failures` the result is the first
// failure to come, without it always success.
Status download_loader_libraries(const std::vector<LibraryDownload>& items, bool report_failures);

}  // namespace zelvik
