#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.hpp"
#include "platform/local_socket.hpp"

namespace zelvik {

// Opcodes of Discord's local protocol.
inline constexpr uint32_t kIpcHandshake = 0;
inline constexpr uint32_t kIpcFrame = 1;
inline constexpr uint32_t kIpcClose = 2;
// A reply payload longer than this is not read.
inline constexpr size_t kMaxIpcPayload = 1024 * 1024;
inline constexpr std::string_view kIpcTooLargeText = "слишком большой ответ Discord";

struct IpcFrame {
  uint32_t opcode = 0;
  nlohmann::json payload;  // null when the payload is not JSON
};

// Opcode and length as 32-bit little-endian numbers, then the compact JSON.
std::string write_ipc_frame(uint32_t opcode, const nlohmann::json& payload);

// One frame from the peer; the length is checked before anything is reserved.
Result<IpcFrame> read_ipc_frame(platform::LocalSocket& pipe);

}  // namespace zelvik
