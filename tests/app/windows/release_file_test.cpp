// The file players download, read the way Windows reads it: the DLLs its
// import table names (Windows' own only: the C++ runtime and the threads are
// linked in), the version resource Explorer shows, the manifest the loader
// applies, the icon. The file is named by the build (ZELVIK_RELEASE_FILE).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"

namespace zelvik {
namespace {

const std::filesystem::path release_file = utf8_path(ZELVIK_RELEASE_FILE);

std::vector<unsigned char> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in the import directory of a 64-bit PE image, lower-cased.
std::vector<std::string> imported_dlls(const std::vector<unsigned char>& image) {
  auto at = [&](size_t offset, size_t size) {
    if (offset + size > image.size()) throw std::runtime_error("the image ends early");
    return image.data() + offset;
  };
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, at(size_t(dos.e_lfanew), sizeof nt), sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    throw std::runtime_error("not a 64-bit PE image");
  }
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  const size_t first_section = size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                               nt.FileHeader.SizeOfOptionalHeader;
  std::memcpy(sections.data(), at(first_section, sections.size() * sizeof(IMAGE_SECTION_HEADER)),
              sections.size() * sizeof(IMAGE_SECTION_HEADER));
  auto file_offset = [&](DWORD rva) -> size_t {
    for (const auto& section : sections) {
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize) {
        return section.PointerToRawData + (rva - section.VirtualAddress);
      }
    }
    throw std::runtime_error("an address outside every section");
  };
  std::vector<std::string> names;
  const auto& directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return names;
  for (size_t offset = file_offset(directory.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry;
    std::memcpy(&entry, at(offset, sizeof entry), sizeof entry);
    if (entry.Name == 0) break;
    std::string name(reinterpret_cast<const char*>(at(file_offset(entry.Name), 1)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    names.push_back(name);
  }
  return names;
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

TEST(ReleaseFile, ItsManifestDeclaresOnlyTheCommonControlsSix) {
  Module file;
  ASSERT_NE(file.handle, nullptr);
  HRSRC found = FindResourceW(file.handle, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(file.handle, found)));
  const std::string manifest(bytes, SizeofResource(file.handle, found));

  auto count = [&](std::string_view what) {
    size_t n = 0;
    for (size_t at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<dependentAssembly"), 1u) << manifest;
  EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\""), 1u) << manifest;
  EXPECT_EQ(count("version=\"6.0.0.0\""), 1u) << manifest;
  // Nothing else: no privilege request, no DPI setting (the program sets its
  // own awareness), no compatibility section.
  for (std::string_view other : {"trustInfo", "dpiAware", "compatibility", "application"}) {
    EXPECT_EQ(count(other), 0u) << other;
  }
}

TEST(ReleaseFile, CarriesTheWebViewLoaderAndTheLicencesOfWhatIsLinkedIntoIt) {
  const auto image = read_bytes(release_file);
  const auto loader = read_bytes(utf8_path(ZELVIK_WEBVIEW2_LOADER));
  ASSERT_GT(loader.size(), 1000u);
  EXPECT_NE(std::search(image.begin(), image.end(), loader.begin(), loader.end()), image.end());
  for (const char* part : {"mingw-w64-runtime", "gcc-runtime-libstdc++", "curl", "nghttp2", "openssl", "zlib", "libzip",
                           "libarchive", "fmt", "nlohmann-json", "brotli", "WebView2-loader"}) {
    const auto licence = release_file.parent_path() / "licenses" / utf8_path(std::string(part) + ".txt");
    EXPECT_GT(std::filesystem::file_size(licence), 100u) << part;
  }
  // A file players download: optimised code without its symbol table, well
  // under what a build with debugging information would weigh.
  const auto size = std::filesystem::file_size(release_file);
  std::printf("release file: %llu bytes\n", static_cast<unsigned long long>(size));
  EXPECT_LT(size, 40u * 1024 * 1024);
}

TEST(ReleaseFile, ItsIconLoadsAtTheSizesExplorerAndTheTaskbarAsk) {
  Module file;
  ASSERT_NE(file.handle, nullptr);
  for (int size : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(file.handle, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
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
