/*
 * Checks which addresses a window may load, which go to the system's link opener and which are
 * dropped. judge_navigation gives the verdict from the window's label and the address, and
 * guard_navigation acts on it.
 */
#include "shell/model/navigation_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvik {
namespace {

TEST(NavigationGuard, VerdictTable) {
  using enum NavigationVerdict;
  const struct {
    const char* label;
    const char* url;
    NavigationVerdict verdict;
  } cases[] = {
      {"main", "zelvik://localhost/index.html", Allow},
      {"main", "zelvik://localhost/x?y#z", Allow},
      {"main", "zelvik://evil/index.html", Block},
      {"main", "zelvik://localhost:8080/index.html", Block},
      {"main", "about:blank", Allow},
      {"main", "about:blank#x", Block},
      {"main", "about:srcdoc", Block},
      {"main", "https://zelvikrp.ru/news?id=1", OpenOutside},
      {"main", "http://127.0.0.1:8080/", OpenOutside},
      {"main", "http://", Block},
      {"main", "https:", Block},
      {"main", "file:///etc/hostname", Block},
      {"main", "data:text/html,<b>x</b>", Block},
      {"main", "javascript:alert(1)", Block},
      {"main", "ipc://localhost/x", Block},
      {"main", "http://localhost/index.html", OpenOutside},
      {"external", "https://zelvikrp.ru/", Allow},
      {"external", "file:///etc/hostname", Allow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judge_navigation(c.label, c.url), c.verdict) << c.label << " " << c.url;
}

TEST(NavigationGuard, OnlyWebLinksAreHandedOutside) {
  std::vector<std::string> opened;
  // The address arrives as a view, so it is copied into a string to outlast the call.
  LinkOpener open = [&](std::string_view url) { opened.emplace_back(url); };
  // False means only that the window doesn't load the address: handed outside and blocked look
  // alike here, and the list of opened links tells them apart.
  EXPECT_FALSE(guard_navigation("main", "https://example.org/a", open));
  EXPECT_FALSE(guard_navigation("main", "file:///etc/passwd", open));
  EXPECT_FALSE(guard_navigation("main", "about:blank#x", open));
  EXPECT_TRUE(guard_navigation("main", "zelvik://localhost/index.html", open));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a"});
}

}  // namespace
}  // namespace zelvik
