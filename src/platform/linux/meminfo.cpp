/*
 * Walks the text line by line and converts the two wanted figures to bytes; if a key occurs twice,
 * the last readable line wins.
 */
#include "platform/linux/meminfo.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace zelvik::platform {

namespace {

constexpr uint64_t kKiB = 1024;

// "MemTotal:       16318480 kB" -> 16318480 * 1024 when the line starts with `key`.
std::optional<uint64_t> meminfo_value(std::string_view line, std::string_view key) {
  // The colon must follow at once, so a longer name that merely begins with the key does not
  // match. The size test comes first to keep the index in range.
  if (!line.starts_with(key) || line.size() == key.size() || line[key.size()] != ':') {
    return std::nullopt;
  }
  std::string_view rest = line.substr(key.size() + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  uint64_t kib = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
  if (error != std::errc{} || end == rest.data()) return std::nullopt;
  // Parsing stops at the first non-digit, so the unit must be exactly what remains: "12 MB" is
  // refused.
  if (std::string_view(end, rest.data() + rest.size()) != " kB") return std::nullopt;
  // 2^54 KiB would wrap to 0 when multiplied by 1024, so 2^54 - 1 is the largest accepted.
  if (kib > std::numeric_limits<uint64_t>::max() / kKiB) return std::nullopt;
  return kib * kKiB;
}

}  // namespace

PhysicalMemory parse_meminfo(std::string_view text) {
  PhysicalMemory memory;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto total = meminfo_value(line, "MemTotal")) memory.total_bytes = *total;
    if (auto available = meminfo_value(line, "MemAvailable")) memory.available_bytes = *available;
  }
  return memory;
}

}  // namespace zelvik::platform
