#include "platform/desktop_open.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wininet.h>

#include "platform/system_error_message.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

namespace {

std::unexpected<std::string> failure(DWORD error) {
  return std::unexpected(system_error_message({static_cast<int>(error), std::system_category()}));
}

}  // namespace

// ShellExecuteExW with the "open" verb: the handler the user chose for the
// address's scheme or the file's type.
std::expected<void, std::string> open_with_default_handler(const std::string& uri) {
  const std::wstring target = windows::widen(uri);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = target.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&execute)) return failure(GetLastError());
  return {};
}

std::string file_uri(const std::filesystem::path& path) {
  wchar_t uri[INTERNET_MAX_URL_LENGTH];
  DWORD size = INTERNET_MAX_URL_LENGTH;
  if (UrlCreateFromPathW(path.c_str(), uri, &size, 0) == S_OK) return windows::narrow(uri);
  return "file:///" + path.generic_string();
}

// The shell's own "open folder and select": one Explorer window with the item selected.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& item) {
  const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  PIDLIST_ABSOLUTE list = nullptr;
  HRESULT result = SHParseDisplayName(item.c_str(), nullptr, &list, 0, nullptr);
  if (SUCCEEDED(result)) {
    result = SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
    CoTaskMemFree(list);
  }
  if (SUCCEEDED(started)) CoUninitialize();
  if (FAILED(result)) return failure(static_cast<DWORD>(HRESULT_CODE(result)));
  return {};
}

}  // namespace zelvik::platform
