#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik::platform::windows {

// The registry's two roots that the launcher reads and writes.
enum class RegistryRoot { local_machine, current_user };

// A string value (REG_SZ) as UTF-8; nothing when the key or the value is not there.
std::optional<std::string> read_registry_text(RegistryRoot root, std::wstring_view key, std::wstring_view name);

// A number value (REG_DWORD or REG_QWORD); nothing when the key or the value
// is not there or is of another type.
std::optional<uint64_t> read_registry_number(RegistryRoot root, std::wstring_view key,
                                             std::wstring_view name);

// Writes a string value, making the key when it is missing.
std::error_code write_registry_text(RegistryRoot root, std::wstring_view key, std::wstring_view name,
                                    std::string_view value);

// Removes a value; a missing one is no failure.
std::error_code remove_registry_value(RegistryRoot root, std::wstring_view key, std::wstring_view name);

}  // namespace zelvik::platform::windows
