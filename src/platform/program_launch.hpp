#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik::platform {

// The executable that a bare program name runs, found on PATH.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Starts the program with exactly one argument, handed over as it is: no shell
// ever sees it. The program is detached (not waited for, never a zombie) and
// gets no open descriptor of ours besides the standard ones. True when it started.
bool spawn_with_arg(const std::filesystem::path& program, const std::string& argument);

}  // namespace zelvik::platform
