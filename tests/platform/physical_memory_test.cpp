/*
 * Reads the real machine's figures, so it checks only plausible bounds: over 64 MiB in total,
 * available memory within that.
 */
#include "platform/physical_memory.hpp"

#include <gtest/gtest.h>

namespace zelvik::platform {
namespace {

TEST(PhysicalMemory, ReadsThisMachine) {
  const auto memory = physical_memory();
  EXPECT_GT(memory.total_bytes, 64ull * 1024 * 1024);
  EXPECT_GT(memory.available_bytes, 0u);
  EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

}  // namespace
}  // namespace zelvik::platform
