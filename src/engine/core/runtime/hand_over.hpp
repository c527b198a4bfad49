#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// What a second start of the launcher hands to the running instance (the
// shells' single-instance guards exchange it).
struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
};

// Who a start turned out to be.
enum class InstanceRole { Primary, HandedOver };

// What a start that could not hand over says before it ends with 1.
inline constexpr std::string_view kInstanceNotAnsweringText =
    "Лаунчер уже запущен, но не отвечает — второй не запускается. Подождите немного и попробуйте снова.";

// What a start says at once, before it ends with 1, when the running
// launcher belongs to another login of the same user (another runtime
// folder, where this start cannot reach it): waiting would not help.
inline constexpr std::string_view kInstanceOfAnotherLoginText =
    "Лаунчер уже запущен в другом сеансе этого пользователя и занимает папку данных — второй не "
    "запускается. Закройте лаунчер в том сеансе и попробуйте снова.";

// The hand-over as the two instances exchange it: one JSON object,
// {"argv": [...], "cwd": "..."}, on one line.
std::string hand_over_json(const HandOver& hand_over);

// The hand-over in `text`, or nothing for anything but such an object.
std::optional<HandOver> parse_hand_over(std::string_view text);

}  // namespace zelvik
