/*
 * Declares the registration of the account security commands and their two local refusals.
 */
#pragma once
#include "commands/dispatcher.hpp"

namespace zelvik {

// The 8 repeats kMinPasswordChars; change both together.
inline constexpr std::string_view kShortPasswordText = "Новый пароль — не короче 8 символов.";
inline constexpr std::string_view kRequestNotAllowedText = "Недопустимый запрос.";

// account_info, change_password, logout_others, security_call, recover_call.
void register_security_commands(Dispatcher& dispatcher);

}  // namespace zelvik
