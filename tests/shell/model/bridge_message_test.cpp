/*
 * Checks how the text of a page call is turned into a command name, its arguments and a list of
 * keys repeated inside those arguments. Text that could be read in two ways, or that is not one
 * JSON object with a string "cmd", gives no value at all.
 */
#include "shell/model/bridge_message.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(BridgeMessage, ReadsTheCallAndKeepsRepeatsInsideItsArguments) {
  auto plain = read_bridge_message(R"({"cmd":"open_logs","args":{"launcher":true}})");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->cmd, "open_logs");
  EXPECT_EQ(plain->args, nlohmann::json({{"launcher", true}}));
  EXPECT_TRUE(plain->repeated.empty());

  // A call without "args" gets an empty object, not null, so later decoding can treat both forms
  // alike.
  auto bare = read_bridge_message(R"({"cmd":"app_version"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->args, nlohmann::json::object());

  // Repeats inside the arguments are the decoding's to judge; their places
  // are given relative to the arguments.
  auto repeated =
      read_bridge_message(R"({"cmd":"set_settings","args":{"settings":{"ramMb":1,"ramMb":2},"x":0,"x":1}})");
  ASSERT_TRUE(repeated.has_value());
  ASSERT_EQ(repeated->repeated.size(), 2u);
  // The pointer names the object that holds the repeat, without the leading "/args"; a repeat
  // directly in the arguments therefore has the empty pointer.
  EXPECT_EQ(repeated->repeated[0].pointer, "/settings");
  EXPECT_EQ(repeated->repeated[0].key, "ramMb");
  EXPECT_EQ(repeated->repeated[1].pointer, "");
  EXPECT_EQ(repeated->repeated[1].key, "x");
}

TEST(BridgeMessage, RefusesWhatLeavesTheCallInDoubt) {
  // A repeated "cmd" or "args" is refused even though a JSON parser could pick one. "argsX" begins
  // like "args", so a repeat inside it must not pass as one inside the arguments.
  for (const char* text : {
           R"({"cmd":"play","cmd":"verify_files"})",
           R"({"cmd":"open_logs","args":{"launcher":true},"args":{"launcher":false}})",
           R"({"cmd":"play","argsX":{"a":1,"a":2}})",
           R"({"cmd":5})",
           R"({"args":{}})",
           R"(["play"])",
           "\xef\xbb\xbf{\"cmd\":\"play\"}",
           R"({"cmd":"play"} x)",
           "",
       }) {
    EXPECT_FALSE(read_bridge_message(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace zelvik
