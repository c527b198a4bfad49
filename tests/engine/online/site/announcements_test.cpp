/*
 * Follows the site's announcements from parsed JSON through normalize_announcements to the form
 * the page receives, and checks the cache that keeps the last list. Single items are read
 * strictly, then sorted with pinned ones first, limited to twenty and cut to length. Whole lists
 * are compared with fixture files as text, while smaller lists built by item pin the order and the
 * limits. The cache tests rely on the difference between no list yet and an empty list.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/utf8_path.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/online/site/announcement_cache.hpp"
#include "engine/online/site/announcement_reader.hpp"
#include "engine/online/site/normalize_announcements.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// A fixture of tests/fixtures/announcements read as the site's answer is: a
// key given twice marks its object instead of failing the whole list.
nlohmann::json site_fixture(const std::string& name) {
  const auto text =
      test::read_file(std::filesystem::path(ZELVIK_FIXTURES_DIR) / "announcements" / utf8_path(name));
  auto parsed = parse_json_marking_repeats(text);
  // A failed parse is recorded here and null is returned, which normalizes to an empty list, so
  // the calling test fails its comparison instead of reading a missing value.
  EXPECT_TRUE(parsed) << name;
  return parsed.value_or(nullptr);
}

// ordered_json keeps the members in the order of the file, where plain json would sort them.
// Comparing the dumps therefore checks the order of the members as well as their values.
nlohmann::ordered_json page_fixture(const std::string& name) {
  return nlohmann::ordered_json::parse(
      test::read_file(std::filesystem::path(ZELVIK_FIXTURES_DIR) / "announcements" / utf8_path(name)));
}

// Times left out are empty strings, which sort below every date.
nlohmann::json item(std::string title, std::string created = "", std::string updated = "",
                    bool pinned = false) {
  return {{"title", std::move(title)},
          {"created_at", std::move(created)},
          {"updated_at", std::move(updated)},
          {"pinned", pinned}};
}

std::vector<std::string> titles(const std::vector<Announcement>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.title);
  return out;
}

TEST(Announcements, FixtureGivesTheExactPageForm) {
  const auto page = announcements_page_json(normalize_announcements(site_fixture("site_items.json")));
  EXPECT_EQ(page.dump(2), page_fixture("page_items.json").dump(2));
}

TEST(Announcements, MarkupIsPassedOnUnchangedForThePageToShowAsText) {
  const auto page = announcements_page_json(normalize_announcements(site_fixture("markup_site.json")));
  EXPECT_EQ(page.dump(2), page_fixture("markup_page.json").dump(2));
}

TEST(Announcements, AnythingButAnArrayGivesNothing) {
  // The second value is a string that merely looks like a list; the empty array is a proper list
  // that holds nothing.
  for (const auto& value : {nlohmann::json::object(), nlohmann::json("[]"), nlohmann::json(nullptr),
                            nlohmann::json::array(), nlohmann::json(5)}) {
    EXPECT_TRUE(normalize_announcements(value).empty()) << value.dump();
  }
}

TEST(Announcements, ReadingIsStrictPerItem) {
  struct Case {
    nlohmann::json value;
    bool readable;
  };
  // Members may be absent, but one that is present must have its type: even null is refused for
  // body. Unknown members are ignored. An array is read by position, as id, title, body, level,
  // pinned, link, created and updated, so "yes" in the fifth place fails as pinned.
  const Case cases[] = {
      {nlohmann::json::object(), true},
      {nlohmann::json::array(), true},
      {{{"title", "t"}, {"body", nullptr}}, false},
      {{{"level", 1}}, false},
      {{{"created_at", 5}}, false},
      {{{"updated_at", false}}, false},
      {{{"pinned", 1}}, false},
      {{{"link", nlohmann::json::array()}}, false},
      {{{"link", {"a", "b", "c"}}}, false},
      {{{"link", {"a", 1}}}, false},
      {{{"link", {{"url", 1}}}}, false},
      {{{"link", {{"url", "u"}, {"text", nullptr}}}}, false},
      {{{"link", true}}, false},
      {{{"link", {{"url", "u"}, {"extra", 1}}}}, true},
      {{"id", "t", "b", "info", true, nullptr, "c", "u"}, true},
      {{"id", "t", "b", "info", "yes"}, false},
      {nlohmann::json::binary({}), false},
      {{{"id", nlohmann::json::binary({})}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_announcement(c.value).has_value(), c.readable) << c.value.dump();

  // Braces around a single string build a one-element array, so this is the positional form of a
  // link with its text left out.
  const auto link = read_link(nlohmann::json{"https://x.y"});
  // Two levels: the outer value says whether the link could be read, the inner one whether there
  // is a link at all.
  ASSERT_TRUE(link && *link);
  EXPECT_EQ(**link, (Link{"https://x.y", ""}));
  // A short array leaves the remaining members at their defaults, and the id keeps its type as a
  // number.
  const auto positional = read_announcement({7, "t"});
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->id, 7);
  EXPECT_EQ(positional->level, "");
  EXPECT_FALSE(positional->link);
}

TEST(Announcements, SortKeepsTheSitesOrderOnTiesAndUsesTheGreaterTimeText) {
  // Each item sorts by the greater of its two times: "updated late" counts as 2025-06-01 and
  // "created late" as 2025-05-01, so the first wins. Both ties count as 2025-01-01 and stay in the
  // site's order. The pinned item leads in spite of its date.
  const nlohmann::json site = {
      item("no times"),
      item("tie A", "2025-01-01", "2025-01-01"),
      item("updated late", "2024-01-01", "2025-06-01"),
      item("tie B", "2025-01-01"),
      item("created late", "2025-05-01", "2025-02-01"),
      item("pinned old", "2020-01-01", "", true),
  };
  EXPECT_EQ(
      titles(normalize_announcements(site)),
      (std::vector<std::string>{"pinned old", "updated late", "created late", "tie A", "tie B", "no times"}));
}

TEST(Announcements, KeepsTwentyWithPinnedItemsFirst) {
  nlohmann::json site = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) {
    // Five pinned items listed last and oldest still survive the cut.
    const bool pinned = i >= 20;
    site.push_back(
        item(std::to_string(i), pinned ? "2000-01-01" : fmt::format("2025-01-{:02}", i + 1), "", pinned));
  }
  const auto list = normalize_announcements(site);
  ASSERT_EQ(list.size(), 20u);
  // Items 20 to 24 are pinned with equal dates, so they keep their order and fill the first five
  // places. The other fifteen go to the newest unpinned items, 19 down to 5; items 0 to 4 are
  // dropped.
  EXPECT_EQ(titles(list)[0], "20");
  EXPECT_EQ(titles(list)[4], "24");
  EXPECT_EQ(titles(list)[5], "19");
  EXPECT_EQ(titles(list)[19], "5");
}

TEST(Announcements, CutsLongTextsByCharactersNotBytes) {
  std::string title;
  // Each letter takes two bytes in UTF-8, so 250 letters are 500 bytes. The cut at 200 characters
  // leaves 400 bytes; a cut at 200 bytes would leave only half of that.
  for (int i = 0; i < 250; ++i) title += "Ж";
  const auto list = normalize_announcements(nlohmann::json::array(
      {{{"title", title}, {"body", std::string(4001, 'b')}}, {{"body", std::string(4000, 'c')}}}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title.size(), 400u);
  EXPECT_EQ(list[0].title, title.substr(0, 400));
  // Of 4001 characters one is cut, while the body of exactly 4000 below stays whole.
  EXPECT_EQ(list[0].body, std::string(4000, 'b'));
  EXPECT_EQ(list[1].body, std::string(4000, 'c'));
}

TEST(AnnouncementCache, OnlyAnArrayReplacesTheList) {
  AnnouncementCache cache;
  EXPECT_FALSE(clone_announcements(cache));
  cache_announcements(nlohmann::json::object(), cache);
  // An answer that is no list leaves the cache unfilled, which is not the same as holding an empty
  // list.
  EXPECT_FALSE(clone_announcements(cache));

  cache_announcements(nlohmann::json::array({item("first")}), cache);
  ASSERT_TRUE(clone_announcements(cache));
  EXPECT_EQ(titles(*clone_announcements(cache)), std::vector<std::string>{"first"});

  // Once filled, the cache keeps its last good list when something else than an array arrives.
  for (const auto& not_a_list : {nlohmann::json::object(), nlohmann::json(nullptr), nlohmann::json("[]")}) {
    cache_announcements(not_a_list, cache);
    EXPECT_EQ(titles(*clone_announcements(cache)), std::vector<std::string>{"first"}) << not_a_list.dump();
  }

  // A copy handed out is the caller's own.
  auto copy = *clone_announcements(cache);
  copy[0].title = "changed";
  EXPECT_EQ(clone_announcements(cache)->at(0).title, "first");

  // An empty array is a real answer: it replaces the list, and the cache still counts as filled.
  cache_announcements(nlohmann::json::array(), cache);
  ASSERT_TRUE(clone_announcements(cache));
  EXPECT_TRUE(clone_announcements(cache)->empty());
}

}  // namespace
}  // namespace zelvik
