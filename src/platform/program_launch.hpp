#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zelvik::platform {

// The executable that a bare program name runs, found on PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

// The programs a web link is handed to when the desktop's own opening failed,
// in order, by the names find_program takes: this system's. On Linux the
// desktop's generic opener, then the usual browser commands; on Windows the
// usual browsers' programs, then Explorer, which hands a link to the default
// browser.
std::span<const char* const> browser_programs();

// Starts the program with exactly one argument, handed over as it is: no shell
// ever sees it. The program is detached (not waited for, never a zombie) and
// gets no open descriptor of ours besides the standard ones. True when it started.
bool spawn_with_arg(const std::filesystem::path& program, const std::string& argument);

// Starts the program with these arguments in `folder`, in a session of its own
// (not in our process group, no controlling terminal), with no open
// descriptor of ours besides the standard ones, and does not wait for it: it
// is reaped in the background should it end while we run. Its process id.
std::expected<int, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& folder);

}  // namespace zelvik::platform
