#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace zelvik::platform {

// Asks the desktop's default handler for the address's kind to open it (GIO:
// the handler the user chose for the scheme or the file's type). The error is
// GIO's own description.
std::expected<void, std::string> open_with_default_handler(const std::string& uri);

// The file:// address of an absolute path, percent-encoded as GIO wants it.
std::string file_uri(const std::filesystem::path& path);

// Shows the item selected in a window of the desktop's file manager through the
// org.freedesktop.FileManager1 D-Bus interface. Fails when no file manager
// answers on the session bus.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& item);

}  // namespace zelvik::platform
