#include "platform/stack_trace.hpp"

#include <windows.h>
// dbghelp.h needs windows.h first.
#include <cxxabi.h>
#include <dbghelp.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {
namespace {

// A module's own function names from the COFF symbol table that MinGW's
// linker leaves in an image not stripped of it, by address within the module.
class ImageSymbols {
 public:
  explicit ImageSymbols(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return;
    std::ifstream in(std::filesystem::path(std::wstring(path, length)), std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    read(image);
    std::sort(functions_.begin(), functions_.end());
  }

  // "name+0xoffset" of the function holding the address, or nothing.
  std::string at(uintptr_t offset) const {
    auto after =
        std::upper_bound(functions_.begin(), functions_.end(), std::pair(offset, std::string("\xff")));
    if (after == functions_.begin()) return {};
    const auto& [start, name] = *std::prev(after);
    return fmt::format("{}+0x{:x}", demangled(name), offset - start);
  }

 private:
  void read(const std::vector<char>& image) {
    auto fits = [&](size_t at, size_t size) { return at <= image.size() && size <= image.size() - at; };
    IMAGE_DOS_HEADER dos;
    if (!fits(0, sizeof dos)) return;
    std::memcpy(&dos, image.data(), sizeof dos);
    const size_t file_header_at = size_t(dos.e_lfanew) + sizeof(DWORD);
    IMAGE_FILE_HEADER header;
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || !fits(file_header_at, sizeof header)) return;
    std::memcpy(&header, image.data() + file_header_at, sizeof header);
    const size_t sections_at = file_header_at + sizeof header + header.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
    const size_t symbols_size = size_t(header.NumberOfSymbols) * IMAGE_SIZEOF_SYMBOL;
    if (header.PointerToSymbolTable == 0 ||
        !fits(sections_at, sections.size() * sizeof(IMAGE_SECTION_HEADER)) ||
        !fits(header.PointerToSymbolTable, symbols_size)) {
      return;
    }
    std::memcpy(sections.data(), image.data() + sections_at, sections.size() * sizeof(IMAGE_SECTION_HEADER));
    const char* symbols = image.data() + header.PointerToSymbolTable;
    const size_t strings_at = header.PointerToSymbolTable + symbols_size;
    for (DWORD i = 0; i < header.NumberOfSymbols; ++i) {
      IMAGE_SYMBOL symbol;
      std::memcpy(&symbol, symbols + size_t(i) * IMAGE_SIZEOF_SYMBOL, IMAGE_SIZEOF_SYMBOL);
      i += symbol.NumberOfAuxSymbols;
      if (symbol.SectionNumber <= 0 || symbol.SectionNumber > SHORT(sections.size())) continue;
      const auto& section = sections[size_t(symbol.SectionNumber - 1)];
      if (!(section.Characteristics & IMAGE_SCN_CNT_CODE)) continue;
      if (symbol.StorageClass != IMAGE_SYM_CLASS_EXTERNAL && symbol.StorageClass != IMAGE_SYM_CLASS_STATIC)
        continue;
      std::string name;
      if (symbol.N.Name.Short != 0) {
        name.assign(reinterpret_cast<const char*>(symbol.N.ShortName),
                    strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
      } else if (fits(strings_at + symbol.N.Name.Long, 1)) {
        const char* start = image.data() + strings_at + symbol.N.Name.Long;
        name.assign(start, strnlen(start, image.size() - (strings_at + symbol.N.Name.Long)));
      }
      // Section and file names (".text", ".file") are no functions.
      if (name.empty() || name[0] == '.') continue;
      functions_.emplace_back(uintptr_t(section.VirtualAddress) + symbol.Value, std::move(name));
    }
  }

  static std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : name;
  }

  std::vector<std::pair<uintptr_t, std::string>> functions_;
};

// Every call below is made under one lock: DbgHelp is not thread-safe, and
// the modules' names are read once.
std::mutex symbols_lock;

// A name from the image's own table, else from what DbgHelp knows (the
// exports of Windows' own DLLs).
std::string symbol_at(HMODULE module, uintptr_t address) {
  static std::map<HMODULE, ImageSymbols> images;
  auto image = images.try_emplace(module, module).first;
  if (auto name = image->second.at(address - reinterpret_cast<uintptr_t>(module)); !name.empty()) return name;
  static const bool dbghelp_ready = [] {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
    return SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  if (!dbghelp_ready) return {};
  alignas(SYMBOL_INFOW) char storage[sizeof(SYMBOL_INFOW) + 256 * sizeof(wchar_t)] = {};
  auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
  symbol->MaxNameLen = 255;
  DWORD64 displacement = 0;
  if (!SymFromAddrW(GetCurrentProcess(), DWORD64(address), &displacement, symbol)) return {};
  return fmt::format("{}+0x{:x}", windows::narrow(std::wstring_view(symbol->Name, symbol->NameLen)),
                     displacement);
}

}  // namespace

size_t capture_stack(void** frames, size_t capacity) {
  // The call takes at most 62 frames below Windows Server 2003's limit.
  return CaptureStackBackTrace(0, static_cast<DWORD>(std::min<size_t>(capacity, 62)), frames, nullptr);
}

// "#3 zelvik-launcher.exe+0x1a2b3 zelvik::run()+0x42": the module and the
// address relative to where it was loaded, which stays the same from run to
// run (the absolute one moves with address-space randomisation), so a record
// from a stripped release still maps onto the build's symbols.
std::string describe_frames(void* const* frames, size_t count) {
  std::lock_guard lock(symbols_lock);
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    HMODULE module = nullptr;
    // (A null address would name the program itself.)
    if (address != 0 && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                           static_cast<LPCWSTR>(frames[i]), &module)) {
      wchar_t path[MAX_PATH] = {};
      const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
      std::wstring_view name(path, length);
      if (auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
        name.remove_prefix(slash + 1);
      text += fmt::format("#{} {}+0x{:x}", i, windows::narrow(name),
                          address - reinterpret_cast<uintptr_t>(module));
      if (auto symbol = symbol_at(module, address); !symbol.empty()) text += " " + symbol;
    } else {
      text += fmt::format("#{} 0x{:x}", i, address);
    }
    text += '\n';
  }
  return text;
}

}  // namespace zelvik::platform
