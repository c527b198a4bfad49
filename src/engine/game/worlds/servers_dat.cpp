#include "engine/game/worlds/servers_dat.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/worlds/nbt.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kServersList = "servers";
constexpr std::string_view kNameTag = "name";
constexpr std::string_view kIpTag = "ip";

// Nesting of an element's own tags: root compound, list, element compound.
constexpr int kElementTagDepth = 3;

struct ElementRead {
  ServerEntry entry;
  // False when writing the entry back would not give the game the same element.
  bool rewritable = true;
};

// The game's form of a text (characters beyond U+FFFF take six bytes there,
// four in UTF-8) must fit the 16-bit length.
bool fits_string_tag(std::string_view utf8) {
  return encode_nbt_string(utf8).size() <= std::numeric_limits<uint16_t>::max();
}

std::optional<ElementRead> read_element(NbtReader& reader) {
  ElementRead out;
  // The game keeps one tag per name, so a name given twice loses one of them
  // in any rewrite.
  std::set<std::string_view> seen;
  for (;;) {
    const size_t start = reader.position();
    auto id = reader.u8();
    if (!id) return std::nullopt;
    if (*id == kNbtEnd) return out;
    auto tag_name = reader.string();
    if (!tag_name) return std::nullopt;
    if (!seen.insert(*tag_name).second) out.rewritable = false;
    const bool known = *tag_name == kNameTag || *tag_name == kIpTag;
    if (known && *id == kNbtString) {
      auto value = reader.string();
      if (!value) return std::nullopt;
      auto text = decode_nbt_string(*value);
      out.rewritable = out.rewritable && text.lossless && fits_string_tag(text.utf8);
      (*tag_name == kNameTag ? out.entry.name : out.entry.ip) = std::move(text.utf8);
      continue;
    }
    // A "name" or "ip" of another type would end up beside the text a rewrite
    // puts first, a name given twice.
    if (known) out.rewritable = false;
    if (!skip_nbt_payload(reader, *id, kElementTagDepth)) return std::nullopt;
    out.entry.extra_tags.append(reader.since(start));
  }
}

void put_u16(std::string& out, size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put_i32(std::string& out, size_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_tag_header(std::string& out, uint8_t id, std::string_view name) {
  out += static_cast<char>(id);
  put_u16(out, name.size());
  out += name;
}

bool put_string_tag(std::string& out, std::string_view name, std::string_view utf8) {
  const std::string encoded = encode_nbt_string(utf8);
  if (encoded.size() > std::numeric_limits<uint16_t>::max()) return false;
  put_tag_header(out, kNbtString, name);
  put_u16(out, encoded.size());
  out += encoded;
  return true;
}

}  // namespace

ServerListRead parse_servers_dat(std::string_view bytes) {
  ServerListRead result;
  NbtReader reader(bytes);
  if (reader.u8() != kNbtCompound || !reader.string()) return result;

  bool only_the_list = true;
  bool rewritable = true;
  bool seen_list = false;
  for (;;) {
    auto id = reader.u8();
    if (!id) return result;  // the root was never closed
    if (*id == kNbtEnd) break;
    auto tag_name = reader.string();
    if (!tag_name) return result;
    if (*id != kNbtList || *tag_name != kServersList) {
      // Another root tag: skipped, but a rewrite would drop it.
      only_the_list = false;
      if (!skip_nbt_payload(reader, *id, 1)) return result;
      continue;
    }
    if (seen_list) only_the_list = false;
    seen_list = true;
    auto element_type = reader.u8();
    auto count = element_type ? reader.count() : std::nullopt;
    if (!count) return result;
    if (*element_type != kNbtCompound) {
      // The game writes an empty list with element type End: no entries, and
      // nothing lost by a rewrite. A list of anything else is not a server list.
      if (*count > 0 || *element_type > kNbtLongArray) return result;
      continue;
    }
    // No reserve: the count is only a claim, each element must be read first.
    for (uint32_t i = 0; i < *count; ++i) {
      auto element = read_element(reader);
      if (!element) return result;
      rewritable = rewritable && element->rewritable;
      result.entries.push_back(std::move(element->entry));
    }
  }
  result.understood_whole = only_the_list && rewritable && reader.at_end();
  return result;
}

std::vector<ServerEntry> read_servers_dat(std::string_view bytes) { return parse_servers_dat(bytes).entries; }

Result<std::string> write_servers_dat(const std::vector<ServerEntry>& entries) {
  if (entries.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return fail("Не удалось записать список серверов: в нём слишком много записей");
  }
  std::string out;
  put_tag_header(out, kNbtCompound, "");
  put_tag_header(out, kNbtList, kServersList);
  out += static_cast<char>(kNbtCompound);
  put_i32(out, entries.size());
  for (const auto& entry : entries) {
    if (!put_string_tag(out, kNameTag, entry.name) || !put_string_tag(out, kIpTag, entry.ip)) {
      return fail(
          "Не удалось записать список серверов: имя или адрес сервера длиннее 65 535 байт в "
          "кодировке игры");
    }
    out += entry.extra_tags;
    out += static_cast<char>(kNbtEnd);
  }
  out += static_cast<char>(kNbtEnd);
  return out;
}

ServerEntry new_server_entry(std::string name, std::string ip) {
  return ServerEntry{std::move(name), std::move(ip), {}};
}

Status ensure_server_entry(std::string_view profile_id, std::string_view server_name,
                           std::string_view server_address) {
  if (trim_unicode(server_address).empty()) return {};
  const auto folder = profile_dir(profile_id);
  const auto path = folder / utf8_path(kServersDatFile);

  auto content = read_whole_file(path);
  // A file that is there but cannot be read is not written over.
  if (!content) return fail(io_error_text("Чтение файла", path, content.error()));
  std::vector<ServerEntry> entries;
  if (content->has_value() && !(*content)->empty()) {
    auto read = parse_servers_dat(**content);
    if (!read.understood_whole) return {};
    entries = std::move(read.entries);
  }

  auto same_server = [&](const ServerEntry& e) {
    return e.ip == server_address || (!server_name.empty() && e.name == server_name);
  };
  ServerEntry entry = new_server_entry(std::string(server_name), std::string(server_address));
  if (auto first = std::ranges::find_if(entries, same_server); first != entries.end()) {
    entry.extra_tags = std::move(first->extra_tags);
  }
  std::erase_if(entries, same_server);
  entries.insert(entries.begin(), std::move(entry));

  auto bytes = write_servers_dat(entries);
  if (!bytes) return fail(bytes.error());
  (void)platform::create_folders(folder);
  return write_file_atomic(path, *bytes);
}

}  // namespace zelvik
