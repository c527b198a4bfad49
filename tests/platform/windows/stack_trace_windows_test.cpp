#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "base/panic.hpp"
#include "platform/stack_trace.hpp"

namespace zelvik::platform {
namespace {

[[gnu::noinline]] void raise_a_panic() { throw Panic("что-то сломалось"); }

TEST(WindowsStackTrace, FramesAreModuleRelativeAndNamedWhereTheImageHasNames) {
  std::vector<void*> frames;
  try {
    raise_a_panic();
  } catch (const Panic& panic) {
    frames = panic.frames();
  }
  ASSERT_FALSE(frames.empty());
  const std::string text = describe_frames(frames.data(), frames.size());

  // One line per frame: "#<n> <module>+0x<offset>[ <function>+0x<offset>]",
  // or "#<n> 0x<address>" for code outside every module (Wine's thread start).
  const std::regex line(R"(#(\d+) ([^ +]+)\+0x([0-9a-f]+)( .+\+0x[0-9a-f]+)?)");
  const std::regex outside(R"(#(\d+) 0x([0-9a-f]+))");
  size_t at = 0;
  size_t index = 0;
  bool named_here = false;
  HMODULE self = GetModuleHandleW(nullptr);
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++index) {
    std::smatch parts;
    const std::string one = text.substr(at, end - at);
    HMODULE module = nullptr;
    if (frames[index] == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                        static_cast<LPCWSTR>(frames[index]), &module)) {
      ASSERT_TRUE(std::regex_match(one, parts, outside)) << one;
      EXPECT_EQ(std::stoull(parts[2], nullptr, 16), reinterpret_cast<uintptr_t>(frames[index]));
      continue;
    }
    ASSERT_TRUE(std::regex_match(one, parts, line)) << one;
    EXPECT_EQ(std::stoul(parts[1]), index);
    // The offset is the frame's address less where its module was loaded.
    EXPECT_EQ(std::stoull(parts[3], nullptr, 16),
              reinterpret_cast<uintptr_t>(frames[index]) - reinterpret_cast<uintptr_t>(module))
        << one;
    if (module == self) {
      EXPECT_EQ(parts[2], "test_core.exe") << one;
      named_here = named_here || one.find("raise_a_panic") != std::string::npos;
    }
  }
  EXPECT_EQ(index, frames.size());
  // The test program keeps its symbol table: the throwing function is named.
  EXPECT_TRUE(named_here) << text;
}

}  // namespace
}  // namespace zelvik::platform
