/*
 * Reads and skips binary NBT data and converts its strings to and from UTF-8. NbtReader walks a
 * buffer it doesn't own, so that buffer must outlive the reader and the views it returns.
 * skip_nbt_payload dispatches on the tag id and recurses through skip_list and skip_compound, with
 * all of them advancing the same reader. A failed skip can leave the reader partway through a
 * payload, so the caller must not go on from there. The string conversions work on bytes alone and
 * need no reader.
 */
#include "engine/game/worlds/nbt.hpp"


#include "base/text.hpp"

namespace zelvik {

std::optional<uint8_t> NbtReader::u8() {
  if (pos_ >= data_.size()) return std::nullopt;
  return static_cast<uint8_t>(data_[pos_++]);
}

std::optional<uint16_t> NbtReader::u16() {
  auto b = bytes(2);
  if (!b) return std::nullopt;
  // Each char becomes unsigned first; otherwise a byte from 0x80 up could be sign-extended and
  // spoil the result. 01 2C gives 300.
  return static_cast<uint16_t>((static_cast<uint8_t>((*b)[0]) << 8) | static_cast<uint8_t>((*b)[1]));
}

std::optional<uint32_t> NbtReader::count() {
  auto b = bytes(4);
  if (!b) return std::nullopt;
  uint32_t value = 0;
  for (char c : *b) value = (value << 8) | static_cast<uint8_t>(c);
  return static_cast<int32_t>(value) < 0 ? 0u : value;
}

std::optional<std::string_view> NbtReader::bytes(uint64_t n) {
  // Comparing with the remaining length avoids the overflow that pos_ + n could have. pos_ never
  // passes the end, so the subtraction can't wrap.
  if (n > data_.size() - pos_) return std::nullopt;
  auto out = data_.substr(pos_, static_cast<size_t>(n));
  pos_ += static_cast<size_t>(n);
  return out;
}

std::optional<std::string_view> NbtReader::string() {
  const size_t start = pos_;
  auto length = u16();
  if (!length) return std::nullopt;
  auto text = bytes(*length);
  // u16 has already moved past the length, so the position is put back to keep a failed read
  // without effect.
  if (!text) pos_ = start;
  return text;
}

namespace {

// Payload size of the fixed-size tags; 0 for End, which has none.
std::optional<uint64_t> fixed_payload_size(uint8_t tag_id) {
  switch (tag_id) {
    case kNbtEnd:
      return 0;
    case kNbtByte:
      return 1;
    case kNbtShort:
      return 2;
    case kNbtInt:
    case kNbtFloat:
      return 4;
    case kNbtLong:
    case kNbtDouble:
      return 8;
    default:
      return std::nullopt;
  }
}

bool skip_array(NbtReader& reader, uint64_t element_size) {
  auto n = reader.count();
  // A count is at most 2^31 - 1, so even times 8 it fits in 64 bits.
  return n && reader.bytes(*n * element_size);
}

bool skip_list(NbtReader& reader, int depth) {
  auto element = reader.u8();
  auto n = element ? reader.count() : std::nullopt;
  if (!n || *element > kNbtLongArray) return false;
  // Fixed-size elements are passed in one jump: 1000 ints are 4000 bytes. A list of End has size
  // 0, so its count costs nothing.
  if (auto size = fixed_payload_size(*element)) return reader.bytes(*n * *size).has_value();
  // Every other payload takes at least one byte, so the loop ends with the data.
  for (uint32_t i = 0; i < *n; ++i) {
    if (!skip_nbt_payload(reader, *element, depth + 1)) return false;
  }
  return true;
}

bool skip_compound(NbtReader& reader, int depth) {
  for (;;) {
    auto id = reader.u8();
    if (!id) return false;
    // End carries no name, so it must be recognised before the name is read.
    if (*id == kNbtEnd) return true;
    if (*id > kNbtLongArray || !reader.string() || !skip_nbt_payload(reader, *id, depth + 1)) {
      return false;
    }
  }
}

// A surrogate half in its three-byte form (ED A0..BF xx) at `i`, or -1.
int32_t surrogate_at(std::string_view bytes, size_t i) {
  if (i + 3 > bytes.size()) return -1;
  const auto b0 = static_cast<uint8_t>(bytes[i]);
  const auto b1 = static_cast<uint8_t>(bytes[i + 1]);
  const auto b2 = static_cast<uint8_t>(bytes[i + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return -1;
  // ED A0 BD gives 0xD000 | 0x800 | 0x3D, which is 0xD83D.
  return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

void append_surrogate(std::string& out, uint32_t unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

}  // namespace

bool skip_nbt_payload(NbtReader& reader, uint8_t tag_id, int depth) {
  // Tested before the tag id, so even a plain byte is refused at depth 513, while depth 512 still
  // passes.
  if (depth > kNbtMaxDepth) return false;
  if (auto size = fixed_payload_size(tag_id)) return reader.bytes(*size).has_value();
  switch (tag_id) {
    case kNbtByteArray:
      return skip_array(reader, 1);
    case kNbtIntArray:
      return skip_array(reader, 4);
    case kNbtLongArray:
      return skip_array(reader, 8);
    case kNbtString:
      return reader.string().has_value();
    case kNbtList:
      return skip_list(reader, depth);
    case kNbtCompound:
      return skip_compound(reader, depth);
    default:
      return false;
  }
}

NbtText decode_nbt_string(std::string_view bytes) {
  NbtText out;
  out.utf8.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // C0 80 is an overlong form that standard UTF-8 forbids, so it is handled before the general
    // decoder sees it.
    if (bytes.substr(i, 2) == "\xC0\x80") {
      out.utf8 += '\0';
      i += 2;
      continue;
    }
    if (const int32_t high = surrogate_at(bytes, i); high >= 0) {
      const int32_t low = surrogate_at(bytes, i + 3);
      // At the end of the data `low` is -1 and fails this test. An unpaired half consumes only its
      // own three bytes, so a valid pair right after it is still joined.
      if (high <= 0xDBFF && low >= 0xDC00) {
        // D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
        append_utf8(out.utf8, static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
        i += 6;
      } else {
        out.utf8 += "\xEF\xBF\xBD";
        out.lossless = false;
        i += 3;
      }
      continue;
    }
    const size_t start = i;
    if (next_utf8_char(bytes, i) < 0) {
      out.utf8 += "\xEF\xBF\xBD";
      out.lossless = false;
    } else {
      // Copies the source bytes between the old and new `i`, so valid text, four-byte characters
      // included, keeps its spelling.
      out.utf8.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string encode_nbt_string(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for_each_utf8_char(utf8, [&](int32_t c, std::string_view spelling) {
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else if (c > 0xFFFF) {
      // U+1F600 leaves 0xF600 here: the upper ten bits give D83D and the lower ten DE00. Four
      // UTF-8 bytes become six, so the result can outgrow the reserved size.
      const auto above = static_cast<uint32_t>(c - 0x10000);
      append_surrogate(out, 0xD800 + (above >> 10));
      append_surrogate(out, 0xDC00 + (above & 0x3FF));
    } else {
      out += spelling;
    }
  });
  return out;
}

}  // namespace zelvik
