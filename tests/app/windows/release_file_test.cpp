// The file players download, read the way Windows reads it: the DLLs its
// import table names (Windows' own only: the C++ runtime and the threads are
// linked in), the version resource Explorer shows, the manifest the loader
// applies, the icon. The file is named by the build (ZELVIK_RELEASE_FILE).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/test_window.hpp"

namespace zelvik {
namespace {

const std::filesystem::path release_file = utf8_path(ZELVIK_RELEASE_FILE);

std::vector<unsigned char> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 64-bit PE image as the loader reads it: its headers and where an
// address of the mapped image lies in the file.
struct PeImage {
  const std::vector<unsigned char>& bytes;
  IMAGE_NT_HEADERS64 nt{};
  std::vector<IMAGE_SECTION_HEADER> sections;

  explicit PeImage(const std::vector<unsigned char>& image) : bytes(image) {
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
    std::memcpy(&nt, at(size_t(dos.e_lfanew), sizeof nt), sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      throw std::runtime_error("not a 64-bit PE image");
    }
    sections.resize(nt.FileHeader.NumberOfSections);
    const size_t first_section = size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    std::memcpy(sections.data(), at(first_section, sections.size() * sizeof(IMAGE_SECTION_HEADER)),
                sections.size() * sizeof(IMAGE_SECTION_HEADER));
  }
  const unsigned char* at(size_t offset, size_t size) const {
    if (offset + size > bytes.size()) throw std::runtime_error("the image ends early");
    return bytes.data() + offset;
  }
  size_t file_offset(DWORD rva) const {
    for (const auto& section : sections) {
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize) {
        return section.PointerToRawData + (rva - section.VirtualAddress);
      }
    }
    throw std::runtime_error("an address outside every section");
  }
  const IMAGE_DATA_DIRECTORY& directory(int entry) const { return nt.OptionalHeader.DataDirectory[entry]; }
};

// The DLLs an import directory of a 64-bit PE image names, lower-cased, each
// with the functions taken from it by name: the import directory the loader
// reads before any of the program's code runs, or the delay-import one
// (resolved at a function's first call).
using Imports = std::map<std::string, std::set<std::string>>;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The functions of one name table (a list of 64-bit thunks ending with 0).
std::set<std::string> named_functions(const PeImage& image, DWORD table) {
  std::set<std::string> names;
  if (table == 0) return names;
  for (size_t offset = image.file_offset(table);; offset += sizeof(ULONGLONG)) {
    ULONGLONG thunk = 0;
    std::memcpy(&thunk, image.at(offset, sizeof thunk), sizeof thunk);
    if (thunk == 0) break;
    if (thunk & IMAGE_ORDINAL_FLAG64) continue;
    // IMAGE_IMPORT_BY_NAME: a hint, then the name.
    names.insert(reinterpret_cast<const char*>(image.at(image.file_offset(DWORD(thunk)) + sizeof(WORD), 1)));
  }
  return names;
}

Imports imports_of(const std::vector<unsigned char>& bytes) {
  const PeImage image(bytes);
  Imports imports;
  const auto& directory = image.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (directory.VirtualAddress == 0) return imports;
  for (size_t offset = image.file_offset(directory.VirtualAddress);;
       offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry;
    std::memcpy(&entry, image.at(offset, sizeof entry), sizeof entry);
    if (entry.Name == 0) break;
    const std::string name = lower(reinterpret_cast<const char*>(image.at(image.file_offset(entry.Name), 1)));
    imports[name].merge(
        named_functions(image, entry.OriginalFirstThunk ? entry.OriginalFirstThunk : entry.FirstThunk));
  }
  return imports;
}

// The late imports: the delay-load descriptors, each naming a DLL and its
// functions. The linker of Debian 12's MinGW leaves the image's delay-import
// directory empty: the descriptors dlltool makes lie among the code, where
// each import's first call hands its own to the late-load helper. They are
// found by their shape: offsets into the image (never addresses), a name
// ending in ".dll", the module handle, the address and name tables inside the
// image, no bound table, no unload table, no time stamp.
Imports delay_imports_of(const std::vector<unsigned char>& bytes) {
  const PeImage image(bytes);
  Imports imports;
  const DWORD image_size = image.nt.OptionalHeader.SizeOfImage;
  const auto inside = [&](DWORD rva) { return rva != 0 && rva < image_size; };
  const auto name_at = [&](DWORD rva) -> std::optional<std::string> {
    try {
      const size_t at = image.file_offset(rva);
      std::string name;
      for (size_t i = at; i < bytes.size() && bytes[i] != 0 && name.size() < 64; ++i) {
        if (bytes[i] < 0x21 || bytes[i] > 0x7e) return std::nullopt;
        name.push_back(char(bytes[i]));
      }
      if (!lower(name).ends_with(".dll")) return std::nullopt;
      return lower(name);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  };
  for (const auto& section : image.sections) {
    const size_t start = section.PointerToRawData;
    const size_t end = std::min<size_t>(start + section.SizeOfRawData, bytes.size());
    for (size_t at = start; at + sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) <= end; at += 4) {
      IMAGE_DELAYLOAD_DESCRIPTOR entry;
      std::memcpy(&entry, bytes.data() + at, sizeof entry);
      if (entry.Attributes.AllAttributes != 1 || entry.BoundImportAddressTableRVA != 0 ||
          entry.UnloadInformationTableRVA != 0 || entry.TimeDateStamp != 0 || !inside(entry.DllNameRVA) ||
          !inside(entry.ModuleHandleRVA) || !inside(entry.ImportAddressTableRVA) ||
          !inside(entry.ImportNameTableRVA)) {
        continue;
      }
      const auto name = name_at(entry.DllNameRVA);
      if (!name) continue;
      try {
        imports[*name].merge(named_functions(image, entry.ImportNameTableRVA));
      } catch (const std::runtime_error&) {
        continue;
      }
    }
  }
  return imports;
}

std::vector<std::string> imported_dlls(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> names;
  for (const auto& [name, functions] : imports_of(bytes)) names.push_back(name);
  return names;
}

// Where the load configuration's DependentLoadFlags lie in the file (the
// field MinGW's header still calls Reserved1); nullopt without the directory
// or with one too short to hold the field.
std::optional<size_t> dependent_load_flags_offset(const std::vector<unsigned char>& bytes) {
  const PeImage image(bytes);
  const auto& directory = image.directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
  if (directory.VirtualAddress == 0) return std::nullopt;
  const size_t start = image.file_offset(directory.VirtualAddress);
  DWORD size = 0;
  std::memcpy(&size, image.at(start, sizeof size), sizeof size);
  constexpr size_t field = offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1);
  if (size < field + sizeof(WORD)) return std::nullopt;
  return start + field;
}

// A text value of the version resource, in the language its translation table names.
std::string version_text(const std::vector<unsigned char>& block, const std::wstring& language,
                         const wchar_t* key) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring query = L"\\StringFileInfo\\" + language + L"\\" + key;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &size) || size == 0) return "(missing)";
  const std::wstring wide(static_cast<const wchar_t*>(value));
  std::string text(
      size_t(WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), int(text.size()), nullptr,
                      nullptr);
  return text;
}

struct Module {
  HMODULE handle = LoadLibraryExW(release_file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
};

TEST(ReleaseFile, ImportsOnlyWindowsOwnLibraries) {
  // Every DLL here ships with Windows 10 itself; anything else (the MinGW
  // runtime, libstdc++, winpthread, a library of ours) would have to lie
  // beside the program on the player's machine.
  const std::set<std::string> windows_own = {
      "advapi32.dll", "bcrypt.dll",  "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dbghelp.dll",
      "dwmapi.dll",   "gdi32.dll",   "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",  "ole32.dll",
      "oleaut32.dll", "rpcrt4.dll",  "secur32.dll",  "shell32.dll",  "shcore.dll",  "shlwapi.dll",
      "user32.dll",   "userenv.dll", "uxtheme.dll",  "version.dll",  "winmm.dll",   "ws2_32.dll",
      "wldap32.dll",  "normaliz.dll"};
  const auto image = read_bytes(release_file);
  ASSERT_FALSE(image.empty()) << release_file.string();
  const auto names = imported_dlls(image);
  EXPECT_TRUE(std::find(names.begin(), names.end(), "kernel32.dll") != names.end());
  for (const auto& name : names) {
    EXPECT_TRUE(windows_own.contains(name) || name.starts_with("api-ms-win-"))
        << name << " is not part of Windows";
  }
}

// The two programs that run the launcher's start: the file players download
// and the tests' copy the whole-program tests run, built alike.
struct Program {
  const char* what;
  std::filesystem::path file;
};
const Program kPrograms[] = {{"the release file", release_file},
                             {"the tests' copy", utf8_path(ZELVIK_AUTOMATION_LAUNCHER)}};

const std::vector<std::string> kLateImports = {"dwmapi.dll", "dbghelp.dll", "bcrypt.dll", "crypt32.dll"};

// The system resolves each program's imports from System32 alone: its load
// configuration carries the dependent-load flags (Windows 10 reads them; Wine
// does not), and the imports that are not the system's known DLLs are late
// ones, loaded once the program's start limited the search (the run below
// sees them come from System32), not in the import table the loader reads
// before any of the program's code runs.
TEST(ReleaseFile, ItsImportsLoadFromSystem32Alone) {
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.what);
    const auto image = read_bytes(program.file);
    ASSERT_FALSE(image.empty()) << program.file.string();
    const auto offset = dependent_load_flags_offset(image);
    ASSERT_TRUE(offset.has_value()) << "no load configuration holding the dependent-load flags";
    WORD flags = 0;
    std::memcpy(&flags, image.data() + *offset, sizeof flags);
    EXPECT_EQ(flags, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto first = imports_of(image);
    const auto late = delay_imports_of(image);
    for (const auto& name : kLateImports) {
      EXPECT_FALSE(first.contains(name)) << name << " is imported at once";
      EXPECT_TRUE(late.contains(name)) << name << " is not among the late imports";
    }
  }
}

// A Windows older than the program's least (10, 1703) lacks the per-monitor
// DPI functions: imported at once, the system's loader would refuse the
// program with its own error before any of the launcher's words; they are
// looked up at run time instead.
TEST(ReleaseFile, TheNewerDpiFunctionsAreLookedUpNotImported) {
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.what);
    const auto image = read_bytes(program.file);
    ASSERT_FALSE(image.empty()) << program.file.string();
    const auto first = imports_of(image);
    ASSERT_TRUE(first.contains("user32.dll"));
    EXPECT_TRUE(first.at("user32.dll").contains("CreateWindowExW")) << "the names of the imports are read";
    for (const auto& imports : {first, delay_imports_of(image)}) {
      for (const auto& [dll, functions] : imports) {
        for (const char* function :
             {"SetProcessDpiAwarenessContext", "GetDpiForWindow", "AdjustWindowRectExForDpi"}) {
          EXPECT_FALSE(functions.contains(function)) << function << " from " << dll;
        }
      }
    }
  }
}

namespace fs = std::filesystem;

// Whether a process has a top-level window (the program's message box).
bool has_window(DWORD process) { return test::process_window(process, {}, true) != nullptr; }

// Starts a thread in the process that loads `name` by its bare name, as the
// program's own late imports do (the first call of one of their functions
// loads the DLL that way): the search the program's start set is the one it
// meets. The thread; null when it could not be started.
HANDLE load_in(HANDLE process, const std::wstring& name) {
  const SIZE_T size = (name.size() + 1) * sizeof(wchar_t);
  void* text = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!text || !WriteProcessMemory(process, text, name.c_str(), size, nullptr)) return nullptr;
  // kernel32 lies at the same address in every process of the session.
  const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  return CreateRemoteThread(process, nullptr, 0, load, text, 0, nullptr);
}

// The DLLs a program loads (full paths, lower-cased) until it shows a window
// or ends, and then while it loads each of `then_loaded` by name: it runs
// under the debugger's interface, which is told of each DLL the loader maps.
std::vector<std::wstring> dlls_loaded_until_a_window(const fs::path& program, const std::wstring& arguments,
                                                     const std::vector<std::wstring>& then_loaded = {}) {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                      nullptr, program.parent_path().c_str(), &start, &process)) {
    ADD_FAILURE() << "the program did not start: " << GetLastError();
    return {};
  }
  auto path_of = [&](HANDLE file, void* name_address, WORD unicode) {
    std::wstring path(MAX_PATH * 4, L'\0');
    if (file) {
      const DWORD length = GetFinalPathNameByHandleW(file, path.data(), DWORD(path.size()), 0);
      CloseHandle(file);
      if (length > 0 && length < path.size()) return path.substr(0, length);
    }
    // Without a file handle: the name the loader wrote in the program's memory.
    void* text = nullptr;
    if (!name_address || !unicode ||
        !ReadProcessMemory(process.hProcess, name_address, &text, sizeof text, nullptr) || !text) {
      return std::wstring(L"(unnamed)");
    }
    SIZE_T got = 0;
    ReadProcessMemory(process.hProcess, text, path.data(), (path.size() - 1) * sizeof(wchar_t), &got);
    return std::wstring(path.c_str());
  };
  std::vector<std::wstring> loaded;
  bool ended = false, exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<HANDLE> loading;  // the threads loading `then_loaded`, once the window is up
  bool window = false;
  while (!exited) {
    const bool late = std::chrono::steady_clock::now() > deadline;
    if (!ended && !window && !late && has_window(process.dwProcessId)) {
      window = true;
      for (const auto& name : then_loaded) {
        if (HANDLE thread = load_in(process.hProcess, name)) {
          loading.push_back(thread);
        } else {
          ADD_FAILURE() << "no thread to load " << platform::windows::narrow(name) << ": " << GetLastError();
        }
      }
    }
    const bool loaded_all = std::all_of(loading.begin(), loading.end(), [](HANDLE thread) {
      return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    });
    if (!ended && ((window && loaded_all) || late)) {
      if (late) ADD_FAILURE() << "no window and no end within 60 s";
      TerminateProcess(process.hProcess, 0);
      ended = true;
    }
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 100)) continue;
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT: {
        std::wstring path =
            path_of(event.u.LoadDll.hFile, event.u.LoadDll.lpImageName, event.u.LoadDll.fUnicode);
        std::transform(path.begin(), path.end(), path.begin(),
                       [](wchar_t c) { return wchar_t(towlower(c)); });
        loaded.push_back(std::move(path));
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        exited = true;
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
  for (HANDLE thread : loading) CloseHandle(thread);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return loaded;
}

const std::vector<std::wstring> kPlanted = {L"dwmapi.dll", L"dbghelp.dll", L"bcrypt.dll", L"crypt32.dll"};

struct FromItsFolder {
  std::vector<std::wstring> loaded;  // DLLs the program loaded from its own folder
  std::vector<std::wstring> marked;  // plants whose code ran
  bool any() const { return !loaded.empty() || !marked.empty(); }
};

FromItsFolder taken_from(const test::TempDir& dir, const std::vector<std::wstring>& loaded) {
  std::wstring folder = dir.path().filename().wstring();
  std::transform(folder.begin(), folder.end(), folder.begin(),
                 [](wchar_t c) { return wchar_t(towlower(c)); });
  FromItsFolder taken;
  for (const auto& path : loaded) {
    if (path.find(folder) != std::wstring::npos) taken.loaded.push_back(path);
  }
  for (const auto& name : kPlanted) {
    if (fs::exists(dir / (name + L".loaded"))) taken.marked.push_back(name);
  }
  return taken;
}

void plant(const test::TempDir& dir) {
  for (const auto& name : kPlanted) fs::copy_file(utf8_path(ZELVIK_PLANTED_DLL_FOLDER) / name, dir / name);
}

// DLLs planted beside each program under the names of the system libraries
// it imports that are not the system's known DLLs (a player's Downloads
// folder holds whatever a page put there) are never loaded while it starts,
// makes its window and shows the missing runtime's box, nor when it then
// loads each of them as its late imports do (each comes from the system's
// own; the WebView2 loader from the data folder, by its full path). A program
// linked the usual way (this test's own) in the same place takes the plants:
// they would be seen.
TEST(ReleaseFile, LoadsNoPlantedLibraryFromItsOwnFolder) {
  {
    SCOPED_TRACE("a program linked the usual way");
    test::TempDir dir;
    plant(dir);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::copy_file(self, dir / "usual.exe");
    const auto taken = taken_from(dir, dlls_loaded_until_a_window(dir / "usual.exe", L"--gtest_list_tests"));
    EXPECT_TRUE(taken.any()) << "the plants were never taken: the check would see nothing";
  }
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.what);
    test::TempDir dir;
    plant(dir);
    fs::copy_file(program.file, dir / "zelvik-launcher.exe");
    const auto loaded = dlls_loaded_until_a_window(dir / "zelvik-launcher.exe", L"", kPlanted);
    const auto taken = taken_from(dir, loaded);
    EXPECT_TRUE(taken.loaded.empty()) << platform::windows::narrow(taken.loaded.front());
    EXPECT_TRUE(taken.marked.empty()) << platform::windows::narrow(taken.marked.front());
    // Each was taken, from elsewhere (Wine's own DLLs lie outside System32).
    for (const auto& name : kPlanted) {
      EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(),
                              [&](const std::wstring& path) { return path.ends_with(L"\\" + name); }))
          << platform::windows::narrow(name) << " was not seen loading";
    }
    // The WebView2 loader still loads, by its full path in the data folder.
    EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [](const std::wstring& path) {
      return path.ends_with(L"\\bin\\webview2loader.dll");
    })) << "the WebView2 loader was not seen loading";
  }
}

TEST(ReleaseFile, CarriesTheProductsIdentityInItsVersionResource) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(release_file.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(release_file.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // 1.0.6.0
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileVersionLS, (6u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  struct Translation {
    WORD language, code_page;
  }* translations = nullptr;
  UINT translations_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translations), &translations_size));
  ASSERT_GE(translations_size, sizeof(Translation));
  wchar_t language[9];
  swprintf(language, 9, L"%04x%04x", translations->language, translations->code_page);

  EXPECT_EQ(version_text(block, language, L"CompanyName"), "Зельвик РП");
  EXPECT_EQ(version_text(block, language, L"FileDescription"), "Зельвик РП");
  EXPECT_EQ(version_text(block, language, L"ProductName"), "Зельвик РП");
  EXPECT_EQ(version_text(block, language, L"FileVersion"), "1.0.6");
  EXPECT_EQ(version_text(block, language, L"ProductVersion"), "1.0.6");
}

// The manifest the loader applies: the common controls 6, Windows 10 and 11
// as the systems the program is made for (without it Windows runs it in an
// older system's compatibility), and each monitor's own DPI from the
// process's start, before any window (the run-time call is the fallback).
// Nothing else: no privilege request.
TEST(ReleaseFile, ItsManifestDeclaresTheCommonControlsTheSystemsAndPerMonitorDpi) {
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.what);
    HMODULE file = LoadLibraryExW(program.file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(file, nullptr);
    HRSRC found = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(file, found)));
    const std::string manifest(bytes, SizeofResource(file, found));
    FreeLibrary(file);

    auto count = [&](std::string_view what) {
      size_t n = 0;
      for (size_t at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("<dependentAssembly"), 1u) << manifest;
    EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\""), 1u) << manifest;
    EXPECT_EQ(count("version=\"6.0.0.0\""), 1u) << manifest;
    EXPECT_EQ(count("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), 1u) << manifest;
    EXPECT_EQ(count("<supportedOS"), 1u) << "Windows 10 and 11 alone: " << manifest;
    EXPECT_EQ(count("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                    "PerMonitorV2</dpiAwareness>"),
              1u)
        << manifest;
    EXPECT_EQ(count("trustInfo"), 0u) << manifest;
  }
}

TEST(ReleaseFile, CarriesTheWebViewLoaderAndTheLicencesOfWhatIsLinkedIntoIt) {
  const auto image = read_bytes(release_file);
  const auto loader = read_bytes(utf8_path(ZELVIK_WEBVIEW2_LOADER));
  ASSERT_GT(loader.size(), 1000u);
  EXPECT_NE(std::search(image.begin(), image.end(), loader.begin(), loader.end()), image.end());
  for (const char* part : {"mingw-w64-runtime", "gcc-runtime-libstdc++", "curl", "nghttp2", "openssl", "zlib",
                           "libzip", "libarchive", "fmt", "nlohmann-json", "brotli", "WebView2-loader"}) {
    const auto licence = release_file.parent_path() / "licenses" / utf8_path(std::string(part) + ".txt");
    EXPECT_GT(std::filesystem::file_size(licence), 100u) << part;
  }
  // A file players download: optimised code without its symbol table, well
  // under what a build with debugging information would weigh.
  const auto size = std::filesystem::file_size(release_file);
  std::printf("release file: %llu bytes\n", static_cast<unsigned long long>(size));
  EXPECT_LT(size, 40u * 1024 * 1024);
}

// The icon group under the application icon's number (IDI_APPLICATION),
// its images in the order 32, 16, 24, 48, 64, 256, each 32-bit; the system
// draws it at the sizes Explorer and the taskbar ask.
TEST(ReleaseFile, ItsIconGroupHoldsTheSixSizesInOrderAndLoadsAtEach) {
  Module file;
  ASSERT_NE(file.handle, nullptr);
  constexpr WORD kApplicationIcon = 32512;
  HRSRC found =
      FindResourceW(file.handle, MAKEINTRESOURCEW(kApplicationIcon), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(found, nullptr);
  const auto* group = static_cast<const unsigned char*>(LockResource(LoadResource(file.handle, found)));
  ASSERT_NE(group, nullptr);
  const DWORD group_size = SizeofResource(file.handle, found);
  // The group directory: reserved, type 1, the count, then 14-byte entries
  // (width, height with 0 for 256, colours, reserved, planes, bit count, size, id).
  ASSERT_GE(group_size, 6u);
  auto word_at = [&](size_t at) { return WORD(group[at] | group[at + 1] << 8); };
  EXPECT_EQ(word_at(2), 1);
  const WORD count = word_at(4);
  ASSERT_EQ(group_size, 6u + 14u * count);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const unsigned char* entry = group + 6 + 14 * i;
    sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    EXPECT_EQ(entry[1], entry[0]);
    EXPECT_EQ(word_at(6 + 14 * i + 6), 32) << "bits per pixel of image " << i;
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 24, 48, 64, 256}));
  for (int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(file.handle, MAKEINTRESOURCEW(kApplicationIcon), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

}  // namespace
}  // namespace zelvik
