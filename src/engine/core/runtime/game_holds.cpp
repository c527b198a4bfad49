#include "engine/core/runtime/game_holds.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"
#include "platform/system_random.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kHoldExtension = ".hold";

// "<process id>-<mark>-": the start of this launcher's hold names. The id
// alone does not tell launchers apart (the same id comes again after a
// restart, or in another pid namespace); the mark, drawn once per process,
// does. Hold names of earlier launchers, "<process id>-<count>", never
// begin like this, and other launchers look only at the ".hold" end.
const std::string& own_prefix() {
  static const std::string prefix = [] {
    uint64_t mark = 0;
    if (!platform::fill_system_random(&mark, sizeof mark)) {
      mark = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    }
    return fmt::format("{}-{:016x}-", platform::current_process_id(), mark);
  }();
  return prefix;
}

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

// An entry that cannot be asked (not a plain file: a link, even a dangling
// one, a pipe, a folder; or one this user may not open) is stale. No
// launcher makes such an entry, and a game holds the plain file its own
// launcher made: counting it as held would keep the folder from the file
// check, the removal and the update for ever, with no game to close. It is
// reported, and left where it is.
void report_stale(const std::filesystem::path& file, const std::error_code& error) {
  std::fprintf(stderr, "zelvik-launcher: %s — не метка игры, пропущена\n",
               io_error_text("Метка запущенной игры", file, error).c_str());
  std::fflush(stderr);
}

struct OtherGame {
  std::filesystem::path hold;
  std::string profile;
};

std::vector<OtherGame> other_games(const std::filesystem::path& game_folder) {
  std::vector<OtherGame> games;
  for (const auto& file : hold_files(game_folder)) {
    if (file.name.starts_with(own_prefix())) continue;
    auto profile = platform::held_shared_content(file.path);
    if (!profile) {
      report_stale(file.path, profile.error());
      continue;
    }
    // Written by another program, so only bytes: what is not UTF-8 in them
    // would end the page's messages.
    if (*profile) games.push_back({file.path, lossy_utf8(**profile)});
  }
  return games;
}

}  // namespace

bool is_held(const std::filesystem::path& hold) {
  auto held = platform::held_shared(hold);
  if (held) return *held;
  report_stale(hold, held.error());
  return false;
}

Result<platform::SharedHold> hold_game_folder(const std::filesystem::path& game_folder,
                                              std::string_view profile_id) {
  static std::atomic<uint64_t> count{0};
  const auto folder = game_folder / utf8_path(kGameHoldsFolder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(io_error_text("Папка игры", folder, error));
  for (const auto& file : hold_files(game_folder)) {
    auto held = platform::held_shared(file.path);
    if (held && !*held) (void)platform::remove_file(file.path);
  }
  const auto file =
      folder / utf8_path(fmt::format("{}{}{}", own_prefix(), count.fetch_add(1), kHoldExtension));
  if (auto written = write_whole_file(file, profile_id))
    return fail(io_error_text("Папка игры", file, written));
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
