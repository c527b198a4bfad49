#pragma once
#include "commands/dispatcher.hpp"

namespace zelvik {

// zelvik_login, zelvik_register, zelvik_session, zelvik_logout, zelvik_status.
void register_session_commands(Dispatcher& dispatcher);

}  // namespace zelvik
