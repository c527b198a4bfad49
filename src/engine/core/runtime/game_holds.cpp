#include "engine/core/runtime/game_holds.hpp"

#include <fmt/format.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kHoldExtension = ".hold";

// "<launcher's process id>-": the start of this launcher's hold names.
std::string own_prefix() { return fmt::format("{}-", platform::current_process_id()); }

struct HoldFile {
  std::filesystem::path path;
  std::string name;
};

std::vector<HoldFile> hold_files(const std::filesystem::path& game_folder) {
  std::vector<HoldFile> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(game_folder / utf8_path(kGameHoldsFolder), error);
  if (error) return files;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const auto& path = entries->path();
    if (path.extension() != utf8_path(kHoldExtension)) continue;
    files.push_back({path, path_utf8(path.filename())});
  }
  return files;
}

// A hold the system cannot answer for counts as held: a folder is never
// given out on a guess.
bool is_held(const std::filesystem::path& file) { return platform::held_shared(file).value_or(true); }

struct OtherGame {
  std::filesystem::path hold;
  std::string profile;
};

std::vector<OtherGame> other_games(const std::filesystem::path& game_folder) {
  std::vector<OtherGame> games;
  const auto own = own_prefix();
  for (const auto& file : hold_files(game_folder)) {
    if (file.name.starts_with(own) || !is_held(file.path)) continue;
    auto profile = read_whole_file(file.path);
    if (profile && *profile) games.push_back({file.path, std::move(**profile)});
  }
  return games;
}

}  // namespace

Result<platform::SharedHold> hold_game_folder(const std::filesystem::path& game_folder,
                                              std::string_view profile_id) {
  static std::atomic<uint64_t> count{0};
  const auto folder = game_folder / utf8_path(kGameHoldsFolder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(io_error_text("Папка игры", folder, error));
  for (const auto& file : hold_files(game_folder)) {
    if (!is_held(file.path)) (void)platform::remove_file(file.path);
  }
  const auto file = folder / utf8_path(fmt::format("{}{}{}", own_prefix(), count.fetch_add(1), kHoldExtension));
  if (auto written = write_whole_file(file, profile_id)) return fail(io_error_text("Папка игры", file, written));
  auto hold = platform::SharedHold::take(file);
  if (!hold) return fail(io_error_text("Папка игры", file, hold.error()));
  return std::move(*hold);
}

bool game_runs_in(const std::filesystem::path& game_folder) {
  for (const auto& file : hold_files(game_folder)) {
    if (is_held(file.path)) return true;
  }
  return false;
}

std::vector<std::string> games_of_other_launchers(const std::filesystem::path& game_folder) {
  std::vector<std::string> profiles;
  for (auto& game : other_games(game_folder)) profiles.push_back(std::move(game.profile));
  return profiles;
}

OtherLaunchersGamesWatch::OtherLaunchersGamesWatch(const std::filesystem::path& game_folder, EventSink& app) {
  for (auto& game : other_games(game_folder)) {
    threads_.emplace_back([&app, game = std::move(game)] {
      if (platform::wait_until_released(game.hold)) return;  // nothing can be told of it
      app.emit("game-exit", nlohmann::json{{"game", 0}, {"profile", game.profile}}.dump());
    });
  }
}

OtherLaunchersGamesWatch::~OtherLaunchersGamesWatch() {
  for (auto& thread : threads_) thread.join();
}

}  // namespace zelvik
