/*
 * Turns vendor catalogue answers into a checked download description, or into nothing when a
 * required part is missing or malformed. Adoptium's answer carries everything at once; Azul's
 * takes two steps, first the package id from a list, then the address and digest from that
 * package's details. A package without a well-formed SHA-256 digest is refused, so a caller that
 * gets one can verify the archive.
 */
#include "engine/game/java/java_package.hpp"

#include "base/text.hpp"

namespace zelvik {

namespace {

using nlohmann::json;

// The member when the value is an object holding it.
const json* member(const json& value, std::string_view name) {
  // The returned pointer refers into the reply and is valid as long as the reply is. A member
  // holding JSON null is still returned; the callers' type checks turn it down.
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

const std::string* text_member(const json& value, std::string_view name) {
  const json* found = member(value, name);
  return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The digest lower-cased, when it is exactly 64 hexadecimal digits.
std::optional<std::string> sha256_hex(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  // Lower-casing first lets the loop test one letter range and gives callers a single spelling to
  // compare.
  std::string digest = ascii_lower(*text);
  if (digest.size() != 64) return std::nullopt;
  for (const char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

const json* first_element(const json& reply) {
  if (!reply.is_array() || reply.empty()) return nullptr;
  return &reply[0];
}

}  // namespace

std::optional<JavaPackage> parse_adoptium_asset(const json& reply) {
  const json* release = first_element(reply);
  if (release == nullptr || !release->is_object()) return std::nullopt;
  const json* binary = member(*release, "binary");
  if (binary == nullptr || !binary->is_object()) return std::nullopt;
  const json* package = member(*binary, "package");
  if (package == nullptr || !package->is_object()) return std::nullopt;

  const std::string* link = text_member(*package, "link");
  if (link == nullptr || link->size() <= 7 || !link->starts_with("https://")) return std::nullopt;
  auto digest = sha256_hex(text_member(*package, "checksum"));
  if (!digest) return std::nullopt;

  JavaPackage found{*link, std::move(*digest), std::nullopt, std::nullopt};
  if (const std::string* name = text_member(*package, "name")) found.name = *name;
  if (const json* size = member(*package, "size")) {
    // The unsigned test comes first because is_number_integer is also true for unsigned values,
    // and one above the int64_t maximum would not survive the signed read. A negative, fractional
    // or textual size leaves the field empty instead of refusing the package: -1 fails both
    // branches.
    if (size->is_number_unsigned()) {
      found.size = size->get<uint64_t>();
    } else if (size->is_number_integer() && size->get<int64_t>() >= 0) {
      found.size = static_cast<uint64_t>(size->get<int64_t>());
    }
  }
  return found;
}

std::optional<std::string> azul_package_uuid(const json& reply) {
  const json* package = first_element(reply);
  if (package == nullptr) return std::nullopt;
  const std::string* id = text_member(*package, "package_uuid");
  if (id == nullptr || id->size() > 64) return std::nullopt;
  for (const char c : *id) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    // One character outside the set, such as "/" or "%", refuses the whole id; it is not cleaned
    // up.
    if (!allowed) return std::nullopt;
  }
  return *id;
}

std::optional<JavaPackage> parse_azul_package(const json& reply, std::string_view download_prefix) {
  const std::string* url = text_member(reply, "download_url");
  if (url == nullptr || url->size() <= 20 || !url->starts_with(download_prefix)) return std::nullopt;
  auto digest = sha256_hex(text_member(reply, "sha256_hash"));
  if (!digest) return std::nullopt;
  return JavaPackage{*url, std::move(*digest), std::nullopt, std::nullopt};
}

}  // namespace zelvik
