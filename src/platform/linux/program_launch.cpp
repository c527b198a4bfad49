#include "platform/program_launch.hpp"

#include <glib.h>

namespace zelvik::platform {

std::optional<std::filesystem::path> find_program(std::string_view name) {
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
  gchar* argv[] = {program_text.data(), argument_text.data(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate child, so it never becomes our zombie; descriptors above 2
  // are closed in the child.
  const gboolean started =
      g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return started != FALSE;
}

}  // namespace zelvik::platform
