#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/java/java_download.hpp"

namespace zelvik {

// Installs the managed runtime of the major (and variant: "x64" for an old
// "-x64" folder) and answers its home. One install runs at a time in the
// process; a waiting one first looks whether the runtime has meanwhile been
// installed. The runtime is unpacked into ".<name>-new-<suffix>", then placed
// as <name>, or as "<name>~<suffix>" beside an old <name> that resists removal
// or that a running game uses (which gets the broken marker). Nothing
// temporary is left behind on failure, and no folder a running game uses is
// removed.
Result<std::filesystem::path> install_java_runtime(EventSink& app, uint32_t major,
                                                   const std::optional<std::string>& variant,
                                                   const JavaInstallSeams& seams = JavaInstallSeams::real());

// For a Java executable inside a managed runtime that failed to start: removes
// that runtime (or marks it broken when it resists or a running game uses it),
// installs it again and answers the new executable. Nothing for any other
// executable.
Result<std::optional<std::filesystem::path>> reinstall_broken_java(
    EventSink& app, const std::filesystem::path& java,
    const JavaInstallSeams& seams = JavaInstallSeams::real());

}  // namespace zelvik
