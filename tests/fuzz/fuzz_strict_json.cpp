// The strict JSON readers and the settings record read from them.
#include "engine/core/json/strict_json.hpp"
#include "engine/core/settings/settings.hpp"
#include "fuzz_support.hpp"

namespace zelvik {
namespace {

using fuzz::require;

void check_settings(const nlohmann::json& value) {
  auto settings = settings_from_json(value);
  if (!settings) return;
  // What the reader accepted, written in the file's form, reads back the same.
  auto again = parse_json_strict(settings_file_text(*settings));
  require(again.has_value(), "the settings file text is strict JSON");
  auto reread = settings_from_json(*again);
  require(reread && *reread == *settings, "settings survive writing and reading");
}

}  // namespace
}  // namespace zelvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  using fuzz::require;
  const auto text = fuzz::bytes_of(data, size);

  auto strict = parse_json_strict(text);
  auto ordered = parse_ordered_json_strict(text);
  auto bounded = parse_json_bounded(text);
  require(strict.has_value() == ordered.has_value(), "both strict readers agree");
  require(!strict || bounded, "the bounded reader takes what the strict one takes");
  if (bounded) {
    // Printing recurses once per level: it must be safe on anything accepted.
    auto printed = bounded->dump();
    auto again = parse_json_bounded(printed);
    require(again && *again == *bounded, "an accepted value prints and reads back the same");
  }
  if (strict) {
    require(*strict == *bounded, "strict and bounded readers read the same value");
    require(nlohmann::json(*ordered) == *strict, "ordered and sorted readings agree");
    check_settings(*strict);
  }
  if (bounded) {
    // The refusal text of the settings reader prints the value it refuses.
    (void)settings_from_json(*bounded);
  }
  return 0;
}
