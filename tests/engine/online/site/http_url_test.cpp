/*
 * Runs is_http_url over a table of texts and expects true only for an http or https address, the
 * scheme in either case, that names a host.
 */
#include "engine/online/site/http_url.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

TEST(IsHttpUrl, OnlyAbsoluteWebAddressesWithAHost) {
  struct Case {
    const char* text;
    bool web;
  };
  // Spaces around the text or in its path are accepted, a space in the host is not. A port or a
  // user name alone does not stand in for the host.
  const Case cases[] = {
      {"https://zelvikrp.ru/news/1", true},
      {"HTTPS://X.Y", true},
      {"Http://x.y:8080/a?b=c#d", true},
      {"http://127.0.0.1", true},
      {"http://[::1]/", true},
      {"  https://x.y/path with space  ", true},
      {"https://пример.рф/", true},
      {"mailto:admin@zelvikrp.ru", false},
      {"ftp://x.y/file", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>", false},
      {"file:///etc/passwd", false},
      {"/news/1", false},
      {"news/1", false},
      {"//x.y/a", false},
      {"http://", false},
      {"https://:443/", false},
      {"https://user@/", false},
      {"https://x y/", false},
      {"", false},
      {"не ссылка", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_http_url(c.text), c.web) << c.text;
}

}  // namespace
}  // namespace zelvik
