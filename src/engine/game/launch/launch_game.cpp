#include "engine/game/launch/launch_game.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/crash/crash_logs.hpp"
#include "engine/game/crash/jvm_error_report.hpp"
#include "engine/game/java/java_install.hpp"
#include "engine/game/java/java_probe.hpp"
#include "engine/game/java/managed_java.hpp"
#include "engine/game/launch/args_file.hpp"
#include "engine/game/launch/args_file_removal.hpp"
#include "engine/game/launch/child_output_pipe.hpp"
#include "engine/game/launch/game_output.hpp"
#include "engine/game/launch/java_start_failure.hpp"
#include "engine/game/launch/java_text.hpp"
#include "engine/game/launch/launch_args.hpp"
#include "engine/game/launch/loader_name.hpp"
#include "engine/game/launch/player_name.hpp"
#include "engine/game/mcmeta/version_model.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profile_settings.hpp"
#include "engine/game/profiles/profiles.hpp"
#include "engine/game/tuning/gc_flags.hpp"
#include "engine/game/tuning/gpu_preference.hpp"
#include "engine/game/tuning/memory.hpp"
#include "platform/file_system.hpp"
#include "platform/shared_hold.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

struct ProfileLoader {
  std::string name;
  std::optional<std::string> version;
};

ProfileLoader profile_loader(const LaunchRequest& request) {
  for (const auto& entry : load_profiles()) {
    if (entry.name == request.profile_id) return {loader_name(entry), entry.loader_version};
  }
  return {request.fabric ? "fabric" : "vanilla", std::nullopt};
}

// The launcher's own JVM options, in the order the game expects them at the
// head of its command line.
std::vector<std::string> jvm_head(const LaunchRequest& request, const MergedVersion& version,
                                  const std::optional<std::pair<std::string, std::string>>& agent) {
  std::vector<std::string> head;
  head.push_back(fmt::format("-Xmx{}M", choose_ram_mb(request.profile_id, request.ram_mb)));
  for (auto& flag : auto_tune_flags(request.profile_id)) head.push_back(std::move(flag));
  head.emplace_back("-Dfile.encoding=UTF-8");
  head.emplace_back("-Dsun.stdout.encoding=UTF-8");
  head.emplace_back("-Dsun.stderr.encoding=UTF-8");
  if (version.is_object()) {
    if (auto log4j = version.find(kLog4jArgKey); log4j != version.end() && log4j->is_string()) {
      head.push_back(log4j->get<std::string>());
    }
  }
  head.emplace_back("-Dlog4j2.formatMsgNoLookups=true");
  if (agent) {
    head.push_back(agent->first);
    head.push_back(agent->second);
  }
  return head;
}

void append_quick_play(std::vector<std::string>& arguments) {
  const auto target = quick_play_target.get();
  if (!target) return;
  if (target->world) {
    arguments.emplace_back("--quickPlaySingleplayer");
    arguments.push_back(*target->world);
  }
  if (target->server) {
    arguments.emplace_back("--quickPlayMultiplayer");
    arguments.push_back(*target->server);
  }
}

// The command line after the Java executable. Java 9 and later read their
// arguments from a file: every argument, the access token among them, goes
// there, so the running game's command line, which every user of the machine
// can read, holds no token. Java 8 reads no such file and gets them all on the
// command line. A Java whose version could not be read gets the file too: the
// token stays off the command line, and should it be a Java 8 after all, it
// fails to start ("could not find or load main class @…"), which the
// early-exit check explains. `args_file` is the written file.
Result<std::vector<std::string>> command_line(const fs::path& profile, const std::vector<std::string>& arguments,
                                              std::optional<uint32_t> java_major,
                                              std::optional<fs::path>& args_file) {
  args_file.reset();
  // Java reads its command line in the code page it reads the file in (the
  // file's lines are checked as it is written): a character Java would get
  // changed refuses the launch.
  if (java_major && *java_major < 9) {
    for (const auto& argument : arguments) {
      if (auto readable = java_readable_text(argument); !readable) return fail(readable.error());
    }
    return arguments;
  }
  const std::string file_argument = "@" + path_text(profile / utf8_path(kArgsFileName));
  if (auto readable = java_readable_text(file_argument); !readable) return fail(readable.error());
  auto written = write_args_file(profile, arguments);
  if (!written) return fail(written.error());
  args_file = *written;
  return std::vector<std::string>{"@" + path_text(*written)};
}

// The game's output, telling `first` of its first bytes: a Java that prints
// has read its command line, the argument file with it.
class FirstOutputNotice : public OutputPipe {
 public:
  FirstOutputNotice(std::unique_ptr<OutputPipe> pipe, std::function<void()> first)
      : pipe_(std::move(pipe)), first_(std::move(first)) {}
  size_t read_some(char* buffer, size_t capacity) override {
    const size_t got = pipe_->read_some(buffer, capacity);
    if (got > 0 && first_) std::exchange(first_, {})();
    return got;
  }

 private:
  std::unique_ptr<OutputPipe> pipe_;
  std::function<void()> first_;
};

}  // namespace

LaunchSeams LaunchSeams::real() {
  LaunchSeams seams;
  seams.install = [platform = seams.platform](const GameFolderLock& held, EventSink& app,
                                              std::string_view game_version, std::string_view loader,
                                              const std::optional<std::string>& loader_version) {
    InstallVersionSeams install;
    install.platform = platform;
    return install_version_locked(held, app, game_version, loader, loader_version, install);
  };
  seams.reinstall_java = [](EventSink& app, const fs::path& java) { return reinstall_broken_java(app, java); };
  seams.settle = [](platform::ProcessGroupLeader&, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
  };
  return seams;
}

Status check_profile_folder_for_java(const std::string& profile_id) {
  // The argument file's own path is the one every Java from 9 on is given;
  // for Java 8 the game folder's paths lie under it too.
  const auto readable = java_readable_text(path_text(profile_dir(profile_id) / utf8_path(kArgsFileName)));
  if (!readable) return fail(readable.error());
  return {};
}

Result<std::string> launch_game(const LaunchRequest& request, const LaunchSeams& seams) {
  EventSink& app = *request.app;
  const std::string player_name = sanitize_player_name(request.nick);
  const auto loader = profile_loader(request);
  const std::string gpu_text = load_profile_settings(request.profile_id).gpu;

  if (auto nameable = check_profile_folder_for_java(request.profile_id); !nameable)
    return fail(nameable.error());
  const fs::path profile = profile_dir(request.profile_id);
  std::error_code error = platform::create_folders(profile);
  if (error) return fail(io_error_text("Папка игры", profile, error));

  // One launch of a game folder installs and starts at a time; a second one
  // waits here and then finds the installation done.
  GameFolderLock folder_lock(game_dir());
  // An argument file left by a launcher that ended mid-launch goes now.
  platform::remove_file(profile / utf8_path(kArgsFileName));
  // A game that crashed after its launcher had ended left its JVM report, the
  // token in it, with nobody to hide it; none of this profile's games runs now
  // to be writing one.
  if (std::ranges::count(list_running_games(), request.profile_id) == 0) {
    hide_tokens_in_jvm_error_reports(profile);
  }
  auto installed = seams.install(folder_lock, app, request.game_version, loader.name, loader.version);
  if (!installed) return fail(installed.error());

  auto game = ensure_game_dir();
  if (!game) return fail(game.error());
  std::string version_id = request.game_version;
  if (installed->version.is_object()) {
    if (auto id = installed->version.find("id"); id != installed->version.end() && id->is_string()) {
      version_id = id->get<std::string>();
    }
  }
  auto version_dir = safe_child_path(*game / "versions", version_id);
  if (!version_dir) return fail(version_dir.error());
  const LaunchFolders folders{.game_dir = profile,
                              .assets_dir = *game / "assets",
                              .natives_dir = *version_dir / "natives",
                              .libraries_dir = *game / "libraries"};

  if (auto cancelled = check_launch_cancelled(); !cancelled) return fail(cancelled.error());
  emit_launch_progress(app, "launch", 92.0f, "Запускаем игру…");

  std::optional<std::pair<std::string, std::string>> agent;
  if (!request.account_url.empty()) {
    auto options = auth_agent_options(request.account_url, seams.agent);
    if (!options) return fail(options.error());
    agent = std::move(*options);
  }

  const LaunchIdentity identity{request.access_token, request.uuid, request.xuid};
  std::vector<std::string> arguments = jvm_head(request, installed->version, agent);
  for (auto& argument : build_launch_args(installed->version, installed->main_class, installed->class_path,
                                          player_name, folders, identity, seams.platform)) {
    arguments.push_back(std::move(argument));
  }

  (void)platform::create_folders(profile / "logs");
  const fs::path log_path = profile / "logs" / "launcher-latest.log";
  append_quick_play(arguments);

  if (auto cancelled = check_launch_cancelled(); !cancelled) return fail(cancelled.error());
  fs::path java = installed->java;
  adapt_jvm_flags(arguments, probe_java_version(java));

  // The game itself keeps its folder (and below, its managed runtime) from
  // what needs them alone, in every launcher and for as long as it runs.
  auto folder_hold = hold_game_folder(*game, request.profile_id);
  if (!folder_hold) return fail(folder_hold.error());

  const GpuChoice gpu = parse_gpu_choice(gpu_text);
  // At most one retry per launch, whatever its reason.
  bool retried = false;
  // A managed runtime that failed is installed again: true when there is a
  // new Java to start, false for a Java the launcher does not manage.
  auto reinstall_java = [&]() -> Result<bool> {
    auto reinstalled = seams.reinstall_java(app, java);
    if (!reinstalled) return fail(reinstalled.error());
    if (!*reinstalled) return false;
    retried = true;
    java = **reinstalled;
    return true;
  };
  while (true) {
    // Written anew for each start: the file goes once a Java has read it.
    std::optional<fs::path> args_file;
    auto line = command_line(profile, arguments, probe_java_version(java), args_file);
    if (!line) return fail(line.error());
    std::optional<ArgsFileRemoval> args_file_removal;
    if (args_file) args_file_removal.emplace(*args_file, seams.args_file_lifetime);

    if (auto opened = write_whole_file(log_path, "")) return fail(io_error_text("Лог запуска", log_path, opened));
    auto log = std::make_shared<LaunchLog>(log_path, request.access_token, texts_masked_later(player_name));
    // The game's own logs and reports count as this game's only when they
    // are newer than this, on the file system's clock.
    const auto started = launch_start_time(log_path);

    std::vector<std::string> environment = platform::current_environment();
    set_gpu_preference(java, gpu, environment, seams.gpu);
    std::vector<platform::NativeFile> kept{folder_hold->native()};
    std::optional<platform::SharedHold> runtime_hold;
    if (const auto runtime = managed_java_dir(java)) {
      const auto file = runtime_hold_file(runtime->folder);
      auto held = platform::SharedHold::take(file);
      if (!held) return fail(io_error_text("Java", file, held.error()));
      runtime_hold.emplace(std::move(*held));
      kept.push_back(runtime_hold->native());
    }
    // The last look before the start: an end meanwhile (the version probe
    // above runs a Java) gets no game at all, not one killed at its start.
    if (auto cancelled = check_launch_cancelled(); !cancelled) return fail(cancelled.error());
    auto child = seams.spawn(platform::ChildSpec{.program = java,
                                                 .arguments = std::move(*line),
                                                 .out = platform::ChildOutput::pipe,
                                                 .err = platform::ChildOutput::pipe,
                                                 .own_process_group = true,
                                                 .working_directory = profile,
                                                 .environment = std::move(environment),
                                                 .kept = std::move(kept)});
    if (!child) {
      if (retried) return fail(java_start_error_text(child.error(), java));
      const auto kind = classify_java_start_failure(child.error());
      if (kind == JavaStartFailure::not_found) {
        auto again = reinstall_java();
        if (!again) return fail(again.error());
        if (*again) continue;
      }
      if (kind == JavaStartFailure::permission || kind == JavaStartFailure::busy) {
        retried = true;
        seams.sleep(kJavaStartRetryPause);
        continue;
      }
      return fail(java_start_error_text(child.error(), java));
    }

    const auto process = child->group();
    // Checked after the start: a window closed (or a cancel pressed) before
    // this point gets no game, one closed after it leaves the game running.
    if (auto cancelled = check_launch_cancelled(); !cancelled) {
      child->kill();
      return fail(cancelled.error());
    }

    app.emit("game-log-start", nlohmann::json(request.profile_id).dump());
    auto drain = std::make_shared<OutputDrain>();
    const auto output = [&](platform::ChildStream stream) -> std::unique_ptr<OutputPipe> {
      auto pipe = std::make_unique<ChildOutputPipe>(child->take_output(stream), drain);
      if (!args_file_removal) return pipe;
      return std::make_unique<FirstOutputNotice>(std::move(pipe), args_file_removal->remover());
    };
    spawn_output_threads(output(platform::ChildStream::out), log, app);
    spawn_output_threads(output(platform::ChildStream::err), log, app);
    log.reset();

    seams.settle(*process, kEarlyExitCheck);
    const auto ended = process->try_wait();
    if (ended && *ended && **ended != 0) {
      const int code = **ended;
      drain->wait(kOutputDrainLimit);
      const std::string tail = read_log_text(log_path).value_or("");
      if (!retried && is_broken_java_output(tail)) {
        auto again = reinstall_java();
        if (!again) return fail(again.error());
        if (*again) continue;
      }
      return fail(explain_exit_code(code, tail, player_name));
    }

    if (args_file_removal) args_file_removal->let_go();
    const auto major = probe_java_version(java);
    const uint64_t game_number = register_running_game(request.profile_id, process, java);
    seams.start_watcher(WatchedGame{.process = process,
                                    .app = &app,
                                    .profile_id = request.profile_id,
                                    .profile_dir = profile,
                                    .player_name = player_name,
                                    .started = started,
                                    .gpu = gpu,
                                    .java_major = major ? std::optional<int>(static_cast<int>(*major)) : std::nullopt,
                                    .report = request.report_crash,
                                    .session_token = request.access_token,
                                    .game = game_number,
                                    .output = drain});
    emit_launch_progress(app, "launch", 100.0f, "Игра запущена");
    return std::string(kLaunchStartedText);
  }
}

}  // namespace zelvik
