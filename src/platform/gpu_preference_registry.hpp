#pragma once
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zelvik::platform {

#ifdef _WIN32
// Where Windows keeps the graphics card each program is to use.
inline constexpr std::wstring_view kGpuPreferencesKey = L"Software\\Microsoft\\DirectX\\UserGpuPreferences";

// Writes the program's value (named by its full path) under
// HKEY_CURRENT_USER\Software\Microsoft\DirectX\UserGpuPreferences.
std::error_code write_gpu_preference(const std::filesystem::path& program, std::string_view preference);
#endif

}  // namespace zelvik::platform
