/*
 * Derives the computer's identifier by hashing a tag and an identity text. The identity comes from
 * the system's values when at least one has content, else from the saved file, else from random
 * bytes that are then saved. The seams supply the system's values and the random bytes, while the
 * saved file is reached directly.
 */
#include "engine/online/account/machine_id.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/online/vault/hex.hpp"

namespace zelvik {

namespace {

constexpr size_t kRandomIdentityBytes = 16;

// Text that is not valid UTF-8 counts as no value. The NULs go first, since one at the end would
// shield the line break before it from the trimming.
std::string trimmed_text(std::string_view value) {
  if (!is_valid_utf8(value)) return {};
  // The system's files end in a line break; a NUL at the end is no part of a name.
  while (!value.empty() && value.back() == '\0') value.remove_suffix(1);
  return std::string(trim_unicode(value));
}

std::optional<std::string> saved_identity(const std::filesystem::path& file) {
  auto content = read_whole_file(file);
  if (!content || !*content || !is_valid_utf8(**content)) return std::nullopt;
  auto text = trim_unicode(**content);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

MachineIdSeams MachineIdSeams::real() {
  return {[] { return platform::read_machine_identity(); }, secure_random_bytes};
}

std::string machine_id(const MachineIdSeams& seams) {
  const auto values = seams.read_values();
  std::string identity = fmt::format("{}|{}|{}", trimmed_text(values.machine_guid),
                                     trimmed_text(values.board_product), trimmed_text(values.system_product));
  // Three empty values give "||", with nothing but separators in it. A single value, as in "|X|",
  // is enough to leave the file out of it.
  if (identity.find_first_not_of('|') == std::string::npos) {
    const auto file = data_dir() / utf8_path(kMachineIdFileName);
    if (auto saved = saved_identity(file)) {
      identity = std::move(*saved);
    } else {
      // The 16 bytes become 32 hex digits, and the same text is hashed now and saved, so a later
      // call that reads it back gets the same identifier.
      identity = hex_encode(seams.random(kRandomIdentityBytes));
      // Not kept when it cannot be written: the next call makes another one.
      (void)write_file_atomic(file, identity);
    }
  }
  RunningDigest digest(ChecksumKind::Sha256);
  digest.update(kMachineIdTag);
  digest.update(identity);
  return digest.finish();
}

}  // namespace zelvik
