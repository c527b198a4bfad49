/*
 * Lends out an argument's text by reference, or a static empty string otherwise.
 */
#include "commands/command_args.hpp"

namespace zelvik {

const std::string& text_arg(const nlohmann::json& value) {
  static const std::string kEmpty;
  return value.is_string() ? value.get_ref<const std::string&>() : kEmpty;
}

}  // namespace zelvik
