/*
 * Looks programs up on PATH and starts them without waiting for them to finish. Arguments go to
 * the program as separate strings with no shell between, so spaces and quotes need no escaping.
 * spawn_with_arg leaves the details to GLib, while spawn_detached also sets the working folder and
 * session and returns the child's process id.
 */
#include "platform/program_launch.hpp"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace zelvik::platform {

// The array is static, so the returned span stays valid after the call. Generic openers stand
// before the named browsers.
std::span<const char* const> browser_programs() {
  static constexpr const char* kPrograms[] = {"xdg-open",
                                              "sensible-browser",
                                              "x-www-browser",
                                              "firefox",
                                              "firefox-esr",
                                              "chromium",
                                              "chromium-browser",
                                              "google-chrome",
                                              "google-chrome-stable",
                                              "microsoft-edge",
                                              "yandex-browser",
                                              "brave-browser",
                                              "vivaldi",
                                              "opera"};
  return kPrograms;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  // GLib needs a terminating zero, which a string_view does not promise.
  const std::string bare(name);
  gchar* found = g_find_program_in_path(bare.c_str());
  if (found == nullptr) return std::nullopt;
  std::filesystem::path path(found);
  g_free(found);
  return path;
}

bool spawn_with_arg(const std::filesystem::path& program, const std::string& argument) {
  std::string program_text = program.string();
  std::string argument_text = argument;
  // argv takes writable pointers, hence the local copies of both texts.
  gchar* argv[] = {program_text.data(), argument_text.data(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate child, so it never becomes our zombie; descriptors above 2
  // are closed in the child.
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  // True says only that the program was started, not that it succeeded.
  return started != FALSE;
}

std::expected<int, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& folder) {
  // All texts are in place before pointers to them are taken; adding one later could move the
  // strings and leave argv dangling. Arguments "a" and "b" give four entries: program, a, b and
  // the closing null.
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The folder changes in the child only, before the program is executed.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A session of its own detaches the child from our terminal and process group, so signals sent
  // to that group do not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, texts.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself instead of setting errno.
  if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  // The child stays ours, so someone must collect it or it would remain a zombie after ending. The
  // thread takes pid by value because this function returns first; the exit status is dropped.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace zelvik::platform
