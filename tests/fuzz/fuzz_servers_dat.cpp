// The game's server list (NBT): whatever the reader calls understood whole
// must write and read back to the same entries, and the file as written must
// be understood whole again.
#include "engine/game/worlds/nbt.hpp"
#include "engine/game/worlds/servers_dat.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  using fuzz::require;
  const auto input = fuzz::bytes_of(data, size);

  const auto read = parse_servers_dat(input);
  require(read_servers_dat(input) == read.entries, "both readers give the same entries");
  if (read.understood_whole) {
    auto written = write_servers_dat(read.entries);
    require(written.has_value(), "a list understood whole can be written");
    const auto again = parse_servers_dat(*written);
    require(again.understood_whole, "the written list is understood whole");
    require(again.entries == read.entries, "entries survive writing and reading");
    auto rewritten = write_servers_dat(again.entries);
    require(rewritten && *rewritten == *written, "writing is stable");
  }

  // Any payload, skipped from the second byte on as the tag id of the first.
  if (!input.empty()) {
    NbtReader reader(input.substr(1));
    const bool whole = skip_nbt_payload(reader, static_cast<uint8_t>(input[0]));
    require(whole || reader.position() <= input.size() - 1, "skipping stays within the data");
  }

  // Texts: what decodes without loss encodes to a form that decodes the same.
  const auto text = decode_nbt_string(input);
  const auto encoded = encode_nbt_string(text.utf8);
  const auto decoded = decode_nbt_string(encoded);
  require(decoded.lossless && decoded.utf8 == text.utf8, "a decoded text encodes and decodes the same");
  return 0;
}
