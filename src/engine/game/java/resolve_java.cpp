#include "engine/game/java/resolve_java.hpp"

#include <string>

#include "engine/game/java/java_home.hpp"
#include "engine/game/java/managed_java.hpp"

namespace zelvik {

Result<std::filesystem::path> resolve_java(EventSink& app, uint32_t major, const ResolveJavaSeams& seams) {
  const uint32_t wanted = major == 16 ? 17 : major;
  if (auto home = find_managed_java(std::to_string(wanted))) return java_exe_path(*home);
  for (const auto& install : seams.installed()) {
    if (install.major == wanted) return install.java_exe;
  }
  auto home = install_java_runtime(app, wanted, std::nullopt, seams.install);
  if (!home) return fail(home.error());
  return java_exe_path(*home);
}

}  // namespace zelvik
