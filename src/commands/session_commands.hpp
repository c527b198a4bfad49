#pragma once
#include "commands/dispatcher.hpp"
#include "engine/online/vault/vault.hpp"

namespace zelvik {

// What the session commands draw on; tests pass their own.
struct SessionCommandSeams {
  // How the sign-out writes and removes the store.
  VaultStoreSeams store = VaultStoreSeams::real();
};

// zelvik_login, zelvik_register, zelvik_session, zelvik_logout, zelvik_status.
void register_session_commands(Dispatcher& dispatcher, SessionCommandSeams seams = {});

}  // namespace zelvik
