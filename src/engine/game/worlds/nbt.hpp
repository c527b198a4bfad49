#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// The tag ids of the game's binary tag format (NBT), uncompressed, big-endian.
enum NbtTag : uint8_t {
  kNbtEnd = 0,
  kNbtByte = 1,
  kNbtShort = 2,
  kNbtInt = 3,
  kNbtLong = 4,
  kNbtFloat = 5,
  kNbtDouble = 6,
  kNbtByteArray = 7,
  kNbtString = 8,
  kNbtList = 9,
  kNbtCompound = 10,
  kNbtIntArray = 11,
  kNbtLongArray = 12,
};

// Deeper nesting of lists and compounds is refused, as the game itself does,
// so a hostile file cannot exhaust the stack.
inline constexpr int kNbtMaxDepth = 512;

// Reads big-endian values from a byte buffer; every read checks the end of
// the data and answers nullopt, leaving the position unchanged, when it would
// run past it.
class NbtReader {
 public:
  explicit NbtReader(std::string_view data) : data_(data) {}

  size_t position() const { return pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  // The bytes between an earlier position and the current one.
  std::string_view since(size_t start) const { return data_.substr(start, pos_ - start); }

  std::optional<uint8_t> u8();
  std::optional<uint16_t> u16();
  // A signed 32-bit count or length; a negative one is taken as 0.
  std::optional<uint32_t> count();
  std::optional<std::string_view> bytes(uint64_t n);
  // A string payload: its unsigned 16-bit length, then the bytes.
  std::optional<std::string_view> string();

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Moves past one payload of the given tag id, descending into lists and
// compounds (`depth` is the nesting of the payload). No for an unknown id,
// nesting deeper than kNbtMaxDepth, or data that ends too early. Never
// allocates, and a huge declared count costs no more than the data present.
bool skip_nbt_payload(NbtReader& reader, uint8_t tag_id, int depth = 0);

// NBT strings are the game's "modified UTF-8": a character beyond U+FFFF is
// two three-byte surrogate halves, and U+0000 may be C0 80. Decoding also
// takes plain four-byte UTF-8 as other writers produce it; `lossless` is false
// when some bytes were not a character and became U+FFFD.
struct NbtText {
  std::string utf8;
  bool lossless = true;
};
NbtText decode_nbt_string(std::string_view bytes);

// The UTF-8 text in the form the game reads back: characters beyond U+FFFF as
// surrogate halves (the game refuses four-byte sequences), the rest unchanged.
std::string encode_nbt_string(std::string_view utf8);

}  // namespace zelvik
