#pragma once
#include <filesystem>
#include <string>
#include <system_error>

namespace zelvik {

// "Запуск Java: {system text} — {shortened path}{hint}" for a Java process
// that could not be created; the hint tells a refused start (an antivirus)
// and a busy file apart.
std::string java_start_error_text(const std::error_code& error, const std::filesystem::path& java);

}  // namespace zelvik
