#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::test {

// A JSON file of tests/fixtures, parsed; a missing or broken file fails the test.
inline nlohmann::json fixture_json(std::string_view relative) {
  const auto path = std::filesystem::path(ZELVIK_FIXTURES_DIR) / utf8_path(relative);
  const auto parsed = nlohmann::json::parse(read_file(path), nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "fixture " << path;
  return parsed;
}

}  // namespace zelvik::test
