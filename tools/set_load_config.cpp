// Build step of the Windows programs: points the image's load-config
// directory at the program's `_load_config_used` (src/app/windows/
// load_config.cpp). The linker of Debian 12's MinGW (binutils 2.40) leaves the
// directory empty for 64-bit images, so the dependent-load flags there would
// go unread. Runs on the linked program, before its symbol table is stripped.
// Usage: set_load_config <program.exe>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copies the bytes out because header fields and 18-byte symbol records need not be aligned for T.
// Values are taken in the host's byte order, which must be little-endian like the image's.
template <typename T>
T get(const std::vector<unsigned char>& image, size_t at) {
  if (at + sizeof(T) > image.size()) throw std::runtime_error("the image ends early");
  T value;
  std::memcpy(&value, image.data() + at, sizeof value);
  return value;
}

// Overwrites in place and never grows the image.
template <typename T>
void put(std::vector<unsigned char>& image, size_t at, T value) {
  if (at + sizeof(T) > image.size()) throw std::runtime_error("the image ends early");
  std::memcpy(image.data() + at, &value, sizeof value);
}

constexpr const char* kSymbol = "_load_config_used";
constexpr int kLoadConfigDirectory = 10;

// Follows the headers to the symbol table, finds the symbol, and turns its section and offset into
// the address and size the directory needs. Anything missing throws, and main then leaves the
// program file as it was.
void set_load_config(std::vector<unsigned char>& image) {
  if (get<uint16_t>(image, 0) != 0x5a4d) throw std::runtime_error("no MZ header");
  const size_t pe = get<uint32_t>(image, 0x3c);
  if (get<uint32_t>(image, pe) != 0x4550) throw std::runtime_error("no PE header");
  const size_t file_header = pe + 4;
  const uint16_t section_count = get<uint16_t>(image, file_header + 2);
  const uint32_t symbols = get<uint32_t>(image, file_header + 8);
  const uint32_t symbol_count = get<uint32_t>(image, file_header + 12);
  const uint16_t optional_size = get<uint16_t>(image, file_header + 16);
  const size_t optional = file_header + 20;
  if (get<uint16_t>(image, optional) != 0x20b) throw std::runtime_error("not a 64-bit image");
  if (symbols == 0) throw std::runtime_error("no symbol table (stripped?)");
  const size_t sections = optional + optional_size;
  // The string table follows directly after the symbol records, which take 18 bytes each.
  const size_t strings = symbols + size_t(symbol_count) * 18;
  for (uint32_t i = 0; i < symbol_count; ++i) {
    const size_t symbol = symbols + size_t(i) * 18;
    std::string name;
    // Four zero bytes mean that the next four are an offset into the string table. Names over 8
    // characters are stored so, including the 17 of kSymbol.
    if (get<uint32_t>(image, symbol) == 0) {
      const size_t at = strings + get<uint32_t>(image, symbol + 4);
      if (at >= image.size()) throw std::runtime_error("a name outside the string table");
      name = reinterpret_cast<const char*>(image.data() + at);
    } else {
      name.assign(reinterpret_cast<const char*>(image.data() + symbol), 8);
      // A short name is padded with zeros, which would spoil the comparison; one of exactly 8 has
      // no terminator of its own.
      name.resize(std::strlen(name.c_str()));
    }
    const uint8_t aux = get<uint8_t>(image, symbol + 17);
    if (name == kSymbol) {
      const uint32_t value = get<uint32_t>(image, symbol + 8);
      const int16_t section = get<int16_t>(image, symbol + 12);
      // Section numbers start at 1; zero and negative ones mark undefined, absolute or debug
      // symbols.
      if (section < 1 || section > section_count) throw std::runtime_error("the symbol is in no section");
      const size_t header = sections + size_t(section - 1) * 40;
      // One offset serves two bases: with the section at 0x3000 in memory and 0x1a00 in the file,
      // value 0x40 gives 0x3040 for the directory and 0x1a40 for reading.
      const uint32_t rva = get<uint32_t>(image, header + 12) + value;
      const uint32_t raw = get<uint32_t>(image, header + 20) + value;
      // The directory's size is the structure's own, its first field.
      const uint32_t size = get<uint32_t>(image, raw);
      // In a 64-bit optional header the directories start at byte 112, 8 bytes each, so entry 10
      // is at 192.
      const size_t directory = optional + 112 + size_t(kLoadConfigDirectory) * 8;
      put(image, directory, rva);
      put(image, directory + 4, size);
      return;
    }
    // Auxiliary records fill whole slots and are not symbols: one after symbol 4 makes 6 the next
    // index.
    i += aux;
  }
  throw std::runtime_error(std::string("no symbol ") + kSymbol);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: set_load_config <program.exe>\n");
    return 2;
  }
  try {
    std::vector<unsigned char> image;
    {
      // The inner scope closes the input before the same path is opened for writing.
      std::ifstream in(argv[1], std::ios::binary);
      if (!in) throw std::runtime_error("cannot read the program");
      image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    set_load_config(image);
    // Opening truncates the program, so this must come after set_load_config has succeeded.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) throw std::runtime_error("cannot write the program");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "set_load_config: %s: %s\n", argv[1], error.what());
    return 1;
  }
}
