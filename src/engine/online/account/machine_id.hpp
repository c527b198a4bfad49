#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "engine/online/vault/secure_random.hpp"
#include "platform/machine_identity.hpp"

namespace zelvik {

// Names this product and version 1 of the identifier's format; the server's
// stored identifiers depend on it.
inline constexpr std::string_view kMachineIdTag = "zelvik-rp:hwid:1|";
inline constexpr std::string_view kMachineIdFileName = "machine.id";

// Where machine_id reads the system's values and gets random bytes.
struct MachineIdSeams {
  std::function<platform::MachineIdentityValues()> read_values;
  RandomBytesFn random;

  static MachineIdSeams real();
};

// The computer's identifier sent at sign-in: SHA-256 (64 lower-case hex
// digits) of the tag followed by "{machine}|{board}|{product}" (each value
// trimmed), or, when the system gives none of them, by the content of
// machine.id in the data folder, made once from 16 random bytes. The raw
// values never leave the computer. Computed afresh on every call.
std::string machine_id(const MachineIdSeams& seams = MachineIdSeams::real());

}  // namespace zelvik
