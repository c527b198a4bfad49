#include "shell/win32/folder_picker.hpp"

#include <fmt/format.h>
#include <shobjidl.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik {
namespace {

template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object) object->Release();
  }
};

std::string picker_failure(HRESULT result) {
  return fmt::format("Не удалось открыть выбор папки (ошибка 0x{:08x}).", static_cast<unsigned>(result));
}

}  // namespace

Result<std::optional<std::filesystem::path>> pick_folder_modal(HWND owner, std::string_view title) {
  // The dialog is a COM object of a single-threaded apartment; a thread that
  // has one already keeps it.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct Apartment {
    bool entered;
    ~Apartment() {
      if (entered) CoUninitialize();
    }
  } scope{SUCCEEDED(apartment)};

  Released<IFileOpenDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(&dialog.object));
  if (FAILED(result)) return fail(picker_failure(result));
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.object->GetOptions(&options);
  // Folders of the file system only (no libraries or virtual folders), and
  // no folder the dialog would remember from another program's pick.
  dialog.object->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                            FOS_NOCHANGEDIR);
  dialog.object->SetTitle(platform::windows::widen(title).c_str());

  result = dialog.object->Show(owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
  if (FAILED(result)) return fail(picker_failure(result));

  Released<IShellItem> item;
  result = dialog.object->GetResult(&item.object);
  if (FAILED(result)) return fail(picker_failure(result));
  PWSTR path = nullptr;
  result = item.object->GetDisplayName(SIGDN_FILESYSPATH, &path);
  // Not a folder of the file system after all: nothing to put a game in.
  if (FAILED(result) || path == nullptr) return std::optional<std::filesystem::path>();
  std::filesystem::path chosen(path);
  CoTaskMemFree(path);
  return std::optional<std::filesystem::path>(std::move(chosen));
}

}  // namespace zelvik
