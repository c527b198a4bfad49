#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace zelvik {

// A decoded text argument (the dispatcher has checked its kind); an absent
// optional text (null) is the empty text.
const std::string& text_arg(const nlohmann::json& value);

}  // namespace zelvik
