#include "platform/file_system.hpp"

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/windows/file_owner.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

using windows::last_error;
using windows::long_path;

namespace {

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

EntryStatus status_of(DWORD attributes, uint64_t size) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {EntryKind::Link, 0};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {EntryKind::Folder, 0};
  if (attributes & FILE_ATTRIBUTE_DEVICE) return {EntryKind::Other, 0};
  return {EntryKind::File, size};
}

// Deletes a file; a read-only one too, as unlink does on Linux.
bool delete_file(const std::wstring& name) {
  if (DeleteFileW(name.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(name.c_str())) return true;
  const DWORD error = GetLastError();
  SetFileAttributesW(name.c_str(), attributes);
  SetLastError(error);
  return false;
}

// Removes a link as a link: a link to a folder (a symbolic link or a
// junction) is a folder entry of its own.
bool remove_link(const std::wstring& name, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(name.c_str());
  return delete_file(name);
}

// Empties a folder. The listing reports links (reparse points) without
// following them, and they are removed as links.
std::error_code empty_folder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE listing = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                          FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) {
    return is_missing(GetLastError()) ? std::error_code{} : last_error();
  }
  // Names first, removal after: removing while reading may skip entries.
  std::vector<std::pair<std::wstring, DWORD>> entries;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") entries.emplace_back(name, entry.dwFileAttributes);
  } while (FindNextFileW(listing, &entry));
  const DWORD listed = GetLastError();
  FindClose(listing);
  if (listed != ERROR_NO_MORE_FILES) return {static_cast<int>(listed), std::system_category()};
  for (const auto& [name, attributes] : entries) {
    const std::wstring inner = folder + L"\\" + name;
    bool removed = false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removed = remove_link(inner, attributes);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (auto error = empty_folder(inner)) return error;
      removed = RemoveDirectoryW(inner.c_str());
    } else {
      removed = delete_file(inner);
    }
    if (!removed && !is_missing(GetLastError())) return last_error();
  }
  return {};
}

}  // namespace

std::optional<EntryStatus> entry_status(const std::filesystem::path& path, bool follow_link) {
  const std::wstring name = long_path(path.native());
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (!follow_link || !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return status_of(data.dwFileAttributes, size);
  }
  // A link: describe what it leads to.
  const HANDLE target = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(target, &info);
  CloseHandle(target);
  if (!known) return std::nullopt;
  return status_of(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT,
                   (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(long_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return std::nullopt;
  const auto join = [](DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; };
  return FileStamp{
      info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
      join(info.nFileSizeHigh, info.nFileSizeLow),
      static_cast<int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
      static_cast<int64_t>(join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime))};
}

std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::wstring from_name = long_path(from.native());
  const std::wstring to_name = long_path(to.native());
  // A folder never takes the place of a file, as on Linux. Windows refuses it
  // itself, but Wine's MoveFileExW lets the folder replace the file: the
  // refusal is made here, so the outcome is the same on either.
  const DWORD from_attributes = GetFileAttributesW(from_name.c_str());
  const DWORD to_attributes = GetFileAttributesW(to_name.c_str());
  const auto real_folder = [](DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (from_attributes != INVALID_FILE_ATTRIBUTES && to_attributes != INVALID_FILE_ATTRIBUTES &&
      real_folder(from_attributes) && !(to_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {ERROR_ACCESS_DENIED, std::system_category()};
  }
  if (MoveFileExW(from_name.c_str(), to_name.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return last_error();
}

// Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's rules.
std::string file_name_key(std::string_view path_utf8) {
  const std::wstring wide = windows::widen(path_utf8);
  if (wide.empty()) return {};
  const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                 static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  std::wstring upper(static_cast<size_t>(size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                upper.data(), size, nullptr, nullptr, 0);
  return windows::narrow(upper);
}

std::error_code remove_file(const std::filesystem::path& path) {
  const std::wstring name = long_path(path.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (remove_link(name, attributes)) return {};
    return last_error();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {ERROR_ACCESS_DENIED, std::system_category()};
  if (delete_file(name)) return {};
  return last_error();
}

std::error_code remove_tree(const std::filesystem::path& path) {
  const std::wstring name = long_path(path.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_missing(GetLastError()) ? std::error_code{} : last_error();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return remove_file(path);
  }
  if (auto error = empty_folder(name)) return error;
  if (!RemoveDirectoryW(name.c_str()) && !is_missing(GetLastError())) return last_error();
  return {};
}

// "Only this user": an access list with this user alone, inheriting nothing
// from the parent folder (the Windows form of mode 0700).
std::expected<void, PrivateFolderError> make_private_folder(const std::filesystem::path& path) {
  const auto failure = [](PrivateFolderFailure kind, std::error_code code) {
    return std::unexpected(PrivateFolderError{kind, code});
  };
  const auto access = windows::user_only_access();
  if (!access) return failure(PrivateFolderFailure::System, last_error());
  const std::wstring name = long_path(path.native());
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, access.get(), FALSE);
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  if (CreateDirectoryW(name.c_str(), &attributes)) return {};
  if (GetLastError() != ERROR_ALREADY_EXISTS) return failure(PrivateFolderFailure::System, last_error());
  // There already: the point itself is opened, so a link is seen as one and
  // what is looked at and narrowed is what stands at the name now.
  const HANDLE folder =
      CreateFileW(name.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return failure(PrivateFolderFailure::System, last_error());
  std::expected<void, PrivateFolderError> result;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder, &info)) {
    result = failure(PrivateFolderFailure::System, last_error());
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    result = failure(PrivateFolderFailure::Link, {ERROR_CANT_RESOLVE_FILENAME, std::system_category()});
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result = failure(PrivateFolderFailure::NotAFolder, {ERROR_DIRECTORY, std::system_category()});
  } else if (!windows::owned_by_this_user(folder)) {
    result = failure(PrivateFolderFailure::ForeignOwner, std::make_error_code(std::errc::permission_denied));
  } else if (const DWORD error = SetSecurityInfo(
                 folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                 nullptr, nullptr, access.get(), nullptr);
             error != ERROR_SUCCESS) {
    result = failure(PrivateFolderFailure::System, {static_cast<int>(error), std::system_category()});
  }
  CloseHandle(folder);
  return result;
}

std::error_code create_folders(const std::filesystem::path& path) {
  if (path.empty()) return {ERROR_PATH_NOT_FOUND, std::system_category()};
  std::vector<std::filesystem::path> missing;
  for (auto folder = path;;) {
    const DWORD attributes = GetFileAttributesW(long_path(folder.native()).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (missing.empty() && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {ERROR_ALREADY_EXISTS, std::system_category()};
      }
      break;
    }
    missing.push_back(folder);
    auto parent = folder.parent_path();
    if (parent.empty() || parent == folder) break;
    folder = std::move(parent);
  }
  // From the top down; what stands in the way (a file above, a drive that
  // is not there) fails with the system's own code.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::wstring name = long_path(it->native());
    if (CreateDirectoryW(name.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;  // made meanwhile by another
    }
    return {static_cast<int>(error), std::system_category()};
  }
  return {};
}

bool readable(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(long_path(path.native()).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace zelvik::platform
