#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/java/java_discovery.hpp"
#include "engine/game/java/java_install.hpp"

namespace zelvik {

// Where resolve_java finds installed runtimes and how it installs one.
struct ResolveJavaSeams {
  std::function<const std::vector<JavaInstall>&()> installed = discover_java_installs;
  JavaInstallSeams install = JavaInstallSeams::real();
};

// The Java executable a launch of the required major uses (16 counts as 17):
// the managed runtime of that major, else the first installed runtime of
// exactly that major, else a freshly installed managed runtime. The error is
// the installer's text.
Result<std::filesystem::path> resolve_java(EventSink& app, uint32_t major,
                                           const ResolveJavaSeams& seams = {});

}  // namespace zelvik
