#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

// One server of the game's list in servers.dat.
struct ServerEntry {
  std::string name;  // empty when the element had no "name" string
  std::string ip;    // empty when the element had no "ip" string
  // The element's other tags in their complete encoded form (id, name,
  // payload), in their order: whatever the game keeps per server passes
  // through untouched.
  std::string extra_tags;

  bool operator==(const ServerEntry&) const = default;
};

inline constexpr const char* kServersDatFile = "servers.dat";

// What the reader made of a servers.dat.
struct ServerListRead {
  // The entries completed before anything the reader could not follow.
  std::vector<ServerEntry> entries;
  // True only when every byte was understood: a root compound holding nothing
  // but one list "servers" of compounds (or no list, or an empty one), well
  // formed to its last byte, no tag name twice in an element, "name" and "ip"
  // only as texts that decode without loss and fit the format again in the
  // game's encoding. Only such a file can be written again without losing
  // anything.
  bool understood_whole = false;
};

ServerListRead parse_servers_dat(std::string_view bytes);

// The entries read before the end or before anything malformed. Never fails.
std::vector<ServerEntry> read_servers_dat(std::string_view bytes);

// The file as the game writes it: a root compound with an empty name holding
// the list "servers"; per entry "name", then "ip", then its extra tags. A name
// or address over 65,535 bytes in the game's encoding (where a character beyond
// U+FFFF takes six bytes) does not fit the format and is refused.
Result<std::string> write_servers_dat(const std::vector<ServerEntry>& entries);

ServerEntry new_server_entry(std::string name, std::string ip);

// Puts the server first in the profile's servers.dat, taking over the extra
// tags of the first entry with the same address (or the same name, when the
// name is not empty) and dropping every other such entry. A blank address
// changes nothing. A file with content that is not understood whole is left
// untouched, so no other server of the player is ever lost; a well-formed
// empty list is filled.
Status ensure_server_entry(std::string_view profile_id, std::string_view server_name,
                           std::string_view server_address);

}  // namespace zelvik
