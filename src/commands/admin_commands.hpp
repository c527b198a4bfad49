#pragma once
#include "commands/dispatcher.hpp"

namespace zelvik {

inline constexpr std::string_view kAdminCodeText = "Неверный код или нет доступа.";
inline constexpr std::string_view kAdminQueryText = "Введите ник или ZELVIK ID.";
inline constexpr std::string_view kAdminNickText = "Ник: 3–16 символов, латиница, цифры и _.";
inline constexpr std::string_view kAdminReasonText = "Укажите причину.";

// admin_status, admin_unlock, admin_lock, admin_find_player, admin_rename. The
// account server decides every right from the saved token; the launcher only
// checks the form of what the page sends.
void register_admin_commands(Dispatcher& dispatcher);

// A nick a player may be renamed to: 3 to 16 ASCII letters, digits or "_".
bool is_valid_nick(std::string_view nick);

}  // namespace zelvik
