/*
 * Packs and unpacks the messages exchanged with the Discord client: an 8-byte head, then JSON
 * text. Numbers are put together byte by byte, so the result does not depend on the machine's byte
 * order.
 */
#include "engine/online/discord/ipc_frame.hpp"

#include "engine/core/json/strict_json.hpp"

namespace zelvik {
namespace {

// Lowest byte first: 300 goes out as 2C 01 00 00.
void put_u32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

uint32_t get_u32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::string write_ipc_frame(uint32_t opcode, const nlohmann::json& payload) {
  // Invalid UTF-8 is replaced in the output; the library's default handler would throw here.
  const std::string body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string frame;
  frame.reserve(8 + body.size());
  put_u32(frame, opcode);
  put_u32(frame, static_cast<uint32_t>(body.size()));
  frame += body;
  return frame;
}

Result<IpcFrame> read_ipc_frame(platform::LocalSocket& pipe) {
  unsigned char head[8];
  if (auto read = pipe.read_exact(reinterpret_cast<char*>(head), sizeof head); !read) {
    return std::unexpected(read.error());
  }
  const uint32_t opcode = get_u32(head);
  const uint32_t length = get_u32(head + 4);
  if (length > kMaxIpcPayload) return std::unexpected(std::string(kIpcTooLargeText));
  std::string body(length, '\0');
  if (length > 0) {
    if (auto read = pipe.read_exact(body.data(), body.size()); !read) return std::unexpected(read.error());
  }
  // A body that does not parse still makes a frame, so callers must check the payload's type
  // before using it.
  auto payload = parse_json_bounded(body).value_or(nullptr);
  return IpcFrame{opcode, std::move(payload)};
}

}  // namespace zelvik
