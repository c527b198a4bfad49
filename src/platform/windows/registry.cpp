/*
 * Reads, writes and removes single values under the current user's or the local machine's registry
 * root. The key and name views are first copied into strings, because the Windows calls need
 * null-terminated text. Reads turn any failure into nullopt, a missing value or one of another
 * type included, while writing and removing return the Windows error code.
 */
#include "platform/windows/registry.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform::windows {

namespace {

HKEY root_key(RegistryRoot root) {
  return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

std::optional<std::string> read_registry_text(RegistryRoot root, std::wstring_view key, std::wstring_view name) {
  const std::wstring key_text(key);
  const std::wstring name_text(name);
  DWORD size = 0;
  // The 64-bit view: the machine's own values, not a 32-bit program's copy.
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  // Asks only for the size in bytes. If the value grows before the second call, that call fails
  // and the result is nullopt.
  if (RegGetValueW(root_key(root), key_text.c_str(), name_text.c_str(), flags, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One zeroed character more than reported keeps the text terminated: 10 bytes give 5 + 1 = 6
  // characters.
  std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root_key(root), key_text.c_str(), name_text.c_str(), flags, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return narrow(value.data());
}

std::optional<uint64_t> read_registry_number(RegistryRoot root, std::wstring_view key,
                                             std::wstring_view name) {
  const std::wstring key_text(key);
  const std::wstring name_text(name);
  uint64_t value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegGetValueW(root_key(root), key_text.c_str(), name_text.c_str(),
                   RRF_RT_REG_DWORD | RRF_RT_REG_QWORD | RRF_SUBKEY_WOW6464KEY, &type, &value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // A DWORD fills the low half of the zeroed value (Windows is little-endian).
  return value;
}

std::error_code write_registry_text(RegistryRoot root, std::wstring_view key, std::wstring_view name,
                                    std::string_view value) {
  const std::wstring key_text(key);
  const std::wstring name_text(name);
  const std::wstring wide = widen(value);
  HKEY opened = nullptr;
  // Creates the key when it is missing and opens it otherwise, so the caller need not prepare it.
  LSTATUS status = RegCreateKeyExW(root_key(root), key_text.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status != ERROR_SUCCESS) return {static_cast<int>(status), std::system_category()};
  // The size is in bytes and counts the terminating null: a four-character text takes (4 + 1) * 2
  // = 10 bytes.
  status = RegSetValueExW(opened, name_text.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  // Closed before the status is checked, so that a failed write releases the key too.
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return {static_cast<int>(status), std::system_category()};
  return {};
}

std::error_code remove_registry_value(RegistryRoot root, std::wstring_view key, std::wstring_view name) {
  const std::wstring key_text(key);
  const std::wstring name_text(name);
  const LSTATUS status = RegDeleteKeyValueW(root_key(root), key_text.c_str(), name_text.c_str());
  // A value or key that is already absent counts as removed, so removal can be repeated.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return {static_cast<int>(status), std::system_category()};
}

}  // namespace zelvik::platform::windows
