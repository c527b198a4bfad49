/*
 * Checks the permission table with a command key, a window label and whether the page is local.
 * All three must fit, and a refusal carries a message for the page.
 */
#include "shell/model/permissions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelvik {
namespace {

TEST(Permissions, CheckTable) {
  const PermissionTable table = resolve_permissions();
  // Each refused row breaks a rule: another window, a page that isn't local, or a key not in the
  // table. Keys are compared exactly, so "Play" and "play " are refused although "play" is
  // allowed.
  const struct {
    std::string key;
    const char* label;
    bool local;
    bool allowed;
  } cases[] = {
      {"play", "main", true, true},
      {"recover_call", "main", true, true},
      {std::string(kEventListen), "main", true, true},
      {std::string(kWindowStartDragging), "main", true, true},
      {std::string(kWindowInternalToggleMaximize), "main", true, true},
      {"play", "external", true, false},
      {"play", "main", false, false},
      {std::string(kEventListen), "external", true, false},
      {"Play", "main", true, false},
      {"play ", "main", true, false},
      {"event:emit", "main", true, false},
      {"window:maximize", "main", true, false},
      {"window:show", "main", true, false},
      {"plugin:opener|open_url", "main", true, false},
  };
  for (const auto& c : cases) {
    auto verdict = check_permission(table, c.key, c.label, c.local);
    EXPECT_EQ(verdict.has_value(), c.allowed) << c.key << " " << c.label << " " << c.local;
    // error() may be read only when the result holds no value. The message repeats the key
    // unchanged and is the same whatever caused the refusal.
    if (!c.allowed) {
      EXPECT_EQ(verdict.error(), "Command " + c.key + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace zelvik
