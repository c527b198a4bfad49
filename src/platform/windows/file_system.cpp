/*
 * Looks up, lists, renames, links and removes entries by path through Win32 calls. Paths pass
 * through long_path before they reach the file system, and failures come back as an error code, an
 * empty optional or false. The removal helpers that return bool leave the reason in GetLastError,
 * so they restore it after clean-up calls and their callers read it at once. Links are told by the
 * reparse-point bit, which is tested before the folder bit because a link to a folder carries
 * both; removal depends on that order to delete the link and leave its target alone.
 */
#include "platform/file_system.hpp"

#include <windows.h>
#include <aclapi.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/file_owner.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

using windows::last_error;
using windows::long_path;

namespace {

// The second code means a folder on the way to the name is absent, so in both cases there is
// nothing at the path.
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
  // The file stays after all, so it gets its read-only mark back, and the code of the failed
  // deletion is kept over this call.
  SetFileAttributesW(name.c_str(), attributes);
  SetLastError(error);
  return false;
}

// Removes a link as a link, through a handle on the link itself (a link to a
// folder, a symbolic link or a junction, is a folder entry of its own). A
// handle that shows no link is what the link leads to (Wine opens that
// instead): it is refused rather than removed.
bool remove_link(const std::wstring& name) {
  const HANDLE link = CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool removed = false;
  if (!GetFileInformationByHandle(link, &info)) {
    // the error stays the last one
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetLastError(ERROR_NOT_A_REPARSE_POINT);
  } else {
    // This only marks the link for deletion; the name goes when the last handle on it closes,
    // normally at CloseHandle below.
    FILE_DISPOSITION_INFO disposition{TRUE};
    removed = SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition);
  }
  const DWORD error = GetLastError();
  CloseHandle(link);
  SetLastError(error);
  return removed;
}

EntryKind kind_of(DWORD attributes) { return status_of(attributes, 0).kind; }

// The layout FSCTL_GET_REPARSE_POINT fills for a symbolic link or a junction
// (ntifs.h, which MinGW's headers for programs leave out).
struct ReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  // Offsets and lengths are in bytes, counted from where the names begin: after these 16 bytes for
  // a junction, after a further ULONG of flags, at 20, for a symbolic link.
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG kSymbolicLinkRelative = 1;

// A folder's names with their attributes, "." and ".." left out. The
// listing reports links (reparse points) without following them.
std::expected<std::vector<std::pair<std::wstring, DWORD>>, DWORD> listed_entries(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE listing = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                          FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) return std::unexpected(GetLastError());
  std::vector<std::pair<std::wstring, DWORD>> entries;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") entries.emplace_back(name, entry.dwFileAttributes);
  } while (FindNextFileW(listing, &entry));
  // FindNextFileW returns false both at the end and on a failure; only this code tells them apart,
  // so a listing cut short is reported instead of passing for a whole one.
  const DWORD listed = GetLastError();
  FindClose(listing);
  if (listed != ERROR_NO_MORE_FILES) return std::unexpected(listed);
  return entries;
}

// Empties a folder; links in it are removed as links.
std::error_code empty_folder(const std::wstring& folder) {
  // Names first, removal after: removing while reading may skip entries.
  const auto entries = listed_entries(folder);
  if (!entries) {
    if (is_missing(entries.error())) return {};
    return {static_cast<int>(entries.error()), std::system_category()};
  }
  for (const auto& [name, attributes] : *entries) {
    const std::wstring inner = folder + L"\\" + name;
    bool removed = false;
    // A link to a folder must not reach the branch below, which would empty the folder it leads
    // to.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      removed = remove_link(inner);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Depth first, because RemoveDirectoryW takes only an empty folder. The first failure ends
      // the whole walk and leaves the remaining entries in place.
      if (auto error = empty_folder(inner)) return error;
      removed = RemoveDirectoryW(inner.c_str());
    } else {
      removed = delete_file(inner);
    }
    // An entry that someone else removed since the listing counts as done.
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
  // The attributes are those of the link itself, so without follow_link a link whose target is
  // gone still gets a status; with it, the open below fails and the answer is empty.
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
  // The bit is cleared so that a followed path is not reported as a link, even if the opened
  // target still carries it.
  return status_of(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT,
                   (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

// Volume serial number and file index together identify the file itself, so hard links to one file
// give equal stamps. Links are followed, since the open lacks FILE_FLAG_OPEN_REPARSE_POINT, and
// folders work too through FILE_FLAG_BACKUP_SEMANTICS.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(long_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return std::nullopt;
  // The high half is widened before the shift: high 1 and low 0 give 4294967296, which 32 bits
  // cannot hold.
  const auto join = [](DWORD high, DWORD low) { return (uint64_t(high) << 32) | low; };
  return FileStamp{
      info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
      join(info.nFileSizeHigh, info.nFileSizeLow),
      static_cast<int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
      static_cast<int64_t>(join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime))};
}

std::optional<std::chrono::system_clock::time_point> last_write_time(const std::filesystem::path& path) {
  const auto stamp = file_stamp(path);
  if (!stamp) return std::nullopt;
  // FILETIME counts 100 ns from 1601-01-01; the system clock from 1970.
  constexpr int64_t kFrom1601To1970 = 116444736000000000;
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  // A stamp of 116444736010000000 leaves 10000000 ticks, one second after the start of 1970;
  // earlier times come out negative.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(stamp->modified - kFrom1601To1970)));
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
  // Without MOVEFILE_COPY_ALLOWED a file's move to another volume fails instead of turning into a
  // copy and a deletion. MOVEFILE_WRITE_THROUGH holds the return until the move has reached the
  // disk.
  if (MoveFileExW(from_name.c_str(), to_name.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return last_error();
}

// Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's rules.
std::string file_name_key(std::string_view path_utf8) {
  const std::wstring wide = windows::widen(path_utf8);
  // LCMapStringEx refuses a length of 0, so an empty path is answered here.
  if (wide.empty()) return {};
  // The first call asks for the length, the second fills the string. Paths that differ only in
  // case get one key: "Docs\a.TXT" and "docs\A.txt" both give "DOCS\A.TXT".
  const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                 static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  std::wstring upper(static_cast<size_t>(size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                upper.data(), size, nullptr, nullptr, 0);
  return windows::narrow(upper);
}

std::error_code make_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
  // CreateHardLinkW takes the new name first, the reverse of this function's order. Both names
  // must be on one volume, and an entry already at the new name makes it fail.
  if (CreateHardLinkW(long_path(link.native()).c_str(), long_path(existing.native()).c_str(), nullptr)) return {};
  return last_error();
}

std::error_code remove_file(const std::filesystem::path& path) {
  const std::wstring name = long_path(path.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // Unlike in remove_tree, a missing entry is an error here.
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (remove_link(name)) return {};
    return last_error();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {ERROR_ACCESS_DENIED, std::system_category()};
  if (delete_file(name)) return {};
  return last_error();
}

std::error_code remove_tree(const std::filesystem::path& path) {
  const std::wstring name = long_path(path.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // A path with nothing at it is already removed and counts as success.
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_missing(GetLastError()) ? std::error_code{} : last_error();
  // A link given as the path is removed itself; walking it would empty the folder it leads to.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return remove_file(path);
  }
  if (auto error = empty_folder(name)) return error;
  if (!RemoveDirectoryW(name.c_str()) && !is_missing(GetLastError())) return last_error();
  return {};
}

// Entries carry bare names, not full paths, in the order the system lists them. A failure partway
// gives the error and no partial list.
std::expected<std::vector<FolderEntry>, std::error_code> list_folder(const std::filesystem::path& folder) {
  const auto listed = listed_entries(long_path(folder.native()));
  if (!listed) return std::unexpected(std::error_code(static_cast<int>(listed.error()), std::system_category()));
  std::vector<FolderEntry> entries;
  entries.reserve(listed->size());
  for (const auto& [name, attributes] : *listed) entries.push_back({std::filesystem::path(name), kind_of(attributes)});
  return entries;
}

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(long_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring resolved(MAX_PATH, L'\0');
  // On success the result is the length without the final NUL; when the buffer is too small it is
  // the size needed, NUL included. So a result not below the buffer's size asks for a second call,
  // and if the name grew in between, the check after CloseHandle gives up.
  DWORD size = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
  if (size >= resolved.size()) {
    resolved.resize(size);
    size = GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (size == 0 || size >= resolved.size()) return std::nullopt;
  resolved.resize(size);
  // The answer always has the long form; the rest of the engine spells a
  // path without it.
  if (resolved.starts_with(L"\\\\?\\UNC\\")) return std::filesystem::path(L"\\\\" + resolved.substr(8));
  // The UNC form is tested first because it also begins with this shorter prefix. There 8
  // characters make way for two backslashes, \\?\UNC\server\share\a becoming \\server\share\a;
  // here 4 are dropped and \\?\C:\a becomes C:\a.
  if (resolved.starts_with(L"\\\\?\\")) return std::filesystem::path(resolved.substr(4));
  return std::filesystem::path(resolved);
}

// Reads what the link itself stores, one step only, so a link whose target is gone still gives an
// answer; final_path opens the target and resolves the whole way. An entry that is neither a
// symbolic link nor a junction gives nothing.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
  const HANDLE link = CreateFileW(long_path(path.native()).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  const bool read = DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &got, nullptr);
  CloseHandle(link);
  if (!read || got < sizeof(ReparseData)) return std::nullopt;
  ReparseData data;
  std::memcpy(&data, buffer.data(), sizeof data);
  size_t names = sizeof data;
  bool relative = false;
  if (data.tag == IO_REPARSE_TAG_SYMLINK) {
    if (got < names + sizeof(ULONG)) return std::nullopt;
    ULONG flags = 0;
    std::memcpy(&flags, buffer.data() + names, sizeof flags);
    relative = flags & kSymbolicLinkRelative;
    names += sizeof(ULONG);
  } else if (data.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return std::nullopt;
  }
  // The name must end within the bytes received: a symbolic link with offset 0 and length 10 needs
  // got to be at least 20 + 0 + 10 = 30.
  if (names + data.substitute_offset + data.substitute_length > got) return std::nullopt;
  std::wstring target(data.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + names + data.substitute_offset, data.substitute_length);
  // An absolute target is written in the NT form, \??\C:\...
  if (!relative && target.starts_with(L"\\??\\UNC\\")) return std::filesystem::path(L"\\\\" + target.substr(8));
  if (!relative && target.starts_with(L"\\??\\")) return std::filesystem::path(target.substr(4));
  // A relative target is returned as stored and counts from the link's own folder, not from the
  // current one.
  return std::filesystem::path(target);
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
  // The descriptor only points at the list, so access must stay alive until the folder is made.
  SetSecurityDescriptorDacl(&descriptor, TRUE, access.get(), FALSE);
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // The rules are given with the creation itself, so there is no moment at which the new folder
  // stands with its parent's rules.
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
    // Checked before the rules are changed, so a folder of another owner is refused with its rules
    // untouched.
    result = failure(PrivateFolderFailure::ForeignOwner, std::make_error_code(std::errc::permission_denied));
  } else if (const DWORD error = SetSecurityInfo(
                 folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                 nullptr, nullptr, access.get(), nullptr);
             error != ERROR_SUCCESS) {
    // SetSecurityInfo returns its error code directly, so the code is taken from there and not
    // from GetLastError.
    result = failure(PrivateFolderFailure::System, {static_cast<int>(error), std::system_category()});
  }
  CloseHandle(folder);
  return result;
}

std::error_code create_folders(const std::filesystem::path& path) {
  if (path.empty()) return {ERROR_PATH_NOT_FOUND, std::system_category()};
  std::vector<std::filesystem::path> missing;
  // Climbs until something exists, collecting what does not: for C:\a\b\c with only C:\a there,
  // missing holds c, then b, and the loop below makes b, then c.
  for (auto folder = path;;) {
    const DWORD attributes = GetFileAttributesW(long_path(folder.native()).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // Only the path itself is judged here. A folder already there, or a link to one, leaves
      // missing empty and ends in success.
      if (missing.empty() && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {ERROR_ALREADY_EXISTS, std::system_category()};
      }
      break;
    }
    missing.push_back(folder);
    auto parent = folder.parent_path();
    // The parent of a one-part relative name is empty, and the parent of a root is the root
    // itself; either ends the climb.
    if (parent.empty() || parent == folder) break;
    folder = std::move(parent);
  }
  // From the top down; what stands in the way (a file above, a drive that
  // is not there) fails with the system's own code.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::wstring name = long_path(it->native());
    if (CreateDirectoryW(name.c_str(), nullptr)) continue;
    // Saved before GetFileAttributesW can replace it. On a failure the folders already made higher
    // up stay in place.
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

// Tries the open a reader would make, so access rules and another process's sharing mode both
// count. Links are followed, and a folder gives false because FILE_FLAG_BACKUP_SEMANTICS is not
// passed.
bool readable(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(long_path(path.native()).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace zelvik::platform
