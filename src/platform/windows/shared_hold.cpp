/*
 * Uses Windows share modes as a hold on a file that several holders may have at once and that
 * others can detect. A taker keeps the file open for reading and refuses writers; the probe asks
 * for write access and reads a sharing violation as "held". The hold lives in the open handles,
 * not in the file's content, so it ends when the last of them closes. The content reader and the
 * waiting loop both rest on that probe.
 */
#include "platform/shared_hold.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

std::expected<SharedHold, std::error_code> SharedHold::take(const std::filesystem::path& file) {
  const std::wstring name = windows::long_path(file.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // A link is refused rather than followed, as its target is another file. A missing file passes
  // this test, since OPEN_ALWAYS below creates it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::unexpected(std::error_code(ERROR_CANT_RESOLVE_FILENAME, std::system_category()));
  }
  // Others may read, rename and remove the file, never write it while this
  // handle (or a child's inherited copy of it) is open: that refusal is what
  // held_shared looks for. Not inheritable of itself; a child gets it only
  // through ChildSpec::kept.
  const HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
  return SharedHold(FileHandle(handle));
}

namespace {

std::error_code not_a_hold() { return {ERROR_NOT_SUPPORTED, std::system_category()}; }

bool plain_file(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ==
         0;
}

}  // namespace

std::expected<bool, std::error_code> held_shared(const std::filesystem::path& file) {
  const std::wstring name = windows::long_path(file.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A missing file cannot be held, so the answer is false; other failures are reported, since
    // they leave the question open.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  }
  if (!plain_file(attributes)) return std::unexpected(not_a_hold());
  // Sharing everything keeps the probe from clashing with a holder's read access, so it is the
  // holder's refusal of writers that makes it fail. OPEN_EXISTING keeps the probe from creating
  // the file.
  const HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return true;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  }
  // What was opened, not what the name was a moment before: a link or a
  // device swapped in meanwhile is no hold either.
  const FileHandle opened(handle);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return std::unexpected(windows::last_error());
  if (GetFileType(handle) != FILE_TYPE_DISK || !plain_file(information.dwFileAttributes)) {
    return std::unexpected(not_a_hold());
  }
  return false;
}

std::expected<std::optional<std::string>, std::error_code> held_shared_content(
    const std::filesystem::path& file) {
  auto held = held_shared(file);
  if (!held) return std::unexpected(held.error());
  // Not held gives nothing, while a held but empty file gives an empty string, so callers can tell
  // the two apart.
  if (!*held) return std::nullopt;
  auto opened = FileHandle::open_read(file, false);
  if (!opened) return std::unexpected(opened.error());
  auto status = opened->status();
  if (!status) return std::unexpected(status.error());
  if (status->kind != EntryKind::File) return std::unexpected(not_a_hold());
  std::string content;
  char buffer[4096];
  for (;;) {
    auto got = opened->read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return content;
    content.append(buffer, *got);
  }
}

std::error_code wait_until_released(const std::filesystem::path& file) {
  // There is no time limit. The probe runs about once a second, so a release may be noticed that
  // much late, and a failed probe ends the wait with its error.
  for (;;) {
    auto held = held_shared(file);
    if (!held) return held.error();
    if (!*held) return {};
    Sleep(1000);
  }
}

}  // namespace zelvik::platform
