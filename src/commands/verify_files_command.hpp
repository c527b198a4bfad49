#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

inline constexpr std::string_view kCloseGameBeforeCheckText = "Закройте игру перед проверкой файлов.";

// What the file check installs with; tests pass their own.
struct VerifyFilesSeams {
  // install_version of the game version with the loader "fabric" and no chosen Java.
  std::function<Status(EventSink& app, std::string_view game_version,
                       const std::optional<std::string>& loader_version)>
      install_version;

  static VerifyFilesSeams real();
};

// The repair action: with no game running, checks the server profile's game
// (unless `mods_only`) and the build's mods against the current server build,
// replacing whatever is missing or damaged, with every file's contents
// checked (verify_in_progress is raised for exactly as long as it runs). The
// text naming what was checked, or the player's sentence. While another
// launch or file check prepares the game folder it answers at once.
Result<std::string> verify_files(EventSink& app, bool mods_only,
                                 const VerifyFilesSeams& seams = VerifyFilesSeams::real());

}  // namespace zelvik
