/*
 * Runs sync_mods against a local HTTP server and compares the mods folder with the build
 * afterwards. The tests show the order the sync keeps: the list is checked, listed mods are
 * fetched with a progress event for each, and unlisted entries are removed only once that has
 * succeeded, so an error or a cancel leaves the extras in place. Links in the folder are a case of
 * their own, as what they lead to must survive. The fixture ties the isolated home, the server and
 * the process-wide cancel flag together.
 */
#include "engine/online/modpack/mod_sync.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/download/checksum.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/modpack/percent_encode.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"
#include "support/servers/raised_while_held.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::read_file;
using test::sha512_of;
using test::write_file;

// Cancels the launch when the n-th progress event arrives.
class CancellingSink : public test::RecordingEventSink {
 public:
  // The count starts at one: with 3 the flag goes up while the third event is being delivered.
  explicit CancellingSink(size_t at) : at_(at) {}
  void emit(std::string_view event, std::string payload) override {
    // Recorded first, so the event being delivered is already part of the size compared below.
    test::RecordingEventSink::emit(event, std::move(payload));
    if (events().size() == at_) launch_cancel_flag = true;
  }

 private:
  size_t at_;
};

// Members are built in the order they stand, so home must stay above mods: the folder is then
// looked up when the isolated home is in place.
struct ModSync : ::testing::Test {
  test::IsolatedHome home;
  test::FixtureServer server;
  test::HttpTestScope scope;
  test::RecordedWaits waits;
  fs::path mods = server_mods_dir();

  // The flag outlives the fixture; left raised by a cancelling test, it would cancel the sync of
  // the next one.
  void TearDown() override { launch_cancel_flag = false; }

  // A mod served under its encoded name, described as the build lists it.
  json serve_mod(const std::string& file, const std::string& bytes, bool with_size = true) {
    server.serve_file("/zelvik/files/" + percent_encode(file), bytes);
    json entry = {{"file", file}, {"sha512", sha512_of(bytes)}};
    // The size is optional in a build; leaving it out gives the sync only the checksum to go by.
    if (with_size) entry["size"] = bytes.size();
    return entry;
  }
  Status sync(EventSink& sink, const json& modpack) {
    // The server's root is the base address, so the sync asks for the same /zelvik/files/ paths
    // that serve_mod sets up.
    return sync_mods(sink, modpack, server.url(""), {4, nullptr, waits.fn()});
  }
  // Lists the top level only, without going into folders or links. The names are sorted because
  // directory_iterator promises no order. The folder must exist, or the iterator throws.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mods)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ModSync, FolderEndsAsTheBuildSaysAndLinksAreNotFollowed) {
  test::TempDir outside;
  write_file(outside / "keep-me.txt", "outside");
  // One 'W' and 99 'w' make 100 bytes, the same length as the file already in the folder, so the
  // size cannot tell them apart and only the checksum can.
  const std::string wrong_bytes = "W" + std::string(99, 'w');
  write_file(mods / "good.jar", "good bytes");
  write_file(mods / "wrong.jar", std::string(100, 'x'));  // right size, wrong bytes
  write_file(mods / "extra.jar", "extra");
  write_file(mods / "sub/inner.jar", "inner");
  test::make_folder_link(outside.path(), mods / "link");

  json build = {{"minecraft", "1.20.1"},
                {"mods",
                 {serve_mod("good.jar", "good bytes"), serve_mod("missing.jar", "missing bytes"),
                  serve_mod("wrong.jar", wrong_bytes)}}};
  test::RecordingEventSink sink;
  ASSERT_TRUE(sync(sink, build));
  std::vector<std::string> expected{"good.jar", "missing.jar", "wrong.jar"};
  // Where a link is not an entry of its own, it is expected to stay; "link" sorts between
  // "good.jar" and "missing.jar", hence the second place.
  if (!test::links_are_entries_of_their_own()) expected.insert(expected.begin() + 1, "link");
  EXPECT_EQ(folder_names(), expected);
  EXPECT_EQ(read_file(mods / "missing.jar"), "missing bytes");
  // Outside a file check a file of the right size is taken as it is.
  EXPECT_EQ(read_file(mods / "wrong.jar"), std::string(100, 'x'));
  // A mod already in the folder with the right size is not downloaded again.
  EXPECT_EQ(server.count("/zelvik/files/good.jar"), 0u);
  EXPECT_EQ(read_file(outside / "keep-me.txt"), "outside");

  {
    // While this guard lives the sync compares contents too, so the same build now replaces
    // wrong.jar. The block ends the guard before the last check.
    VerifyInProgressGuard checking;
    ASSERT_TRUE(sync(sink, build));
  }
  EXPECT_EQ(read_file(mods / "wrong.jar"), wrong_bytes);
}

// A build without mods empties the folder, but a link in it (on Windows a
// junction too) is removed as a link: what it leads to stays whole.
TEST_F(ModSync, AnEmptyBuildNeverEmptiesAFolderALinkLeadsTo) {
  test::TempDir outside;
  write_file(outside / "favourite.jar", "mine");
  write_file(outside / "deeper/other.jar", "mine too");
  // An ordinary file beside the link shows that the folder really was emptied.
  write_file(mods / "old.jar", "old");
  test::make_folder_link(outside.path(), mods / "shared");
  test::RecordingEventSink sink;
  ASSERT_TRUE(sync(sink, json{{"mods", json::array()}}));
  EXPECT_EQ(read_file(outside / "favourite.jar"), "mine");
  EXPECT_EQ(read_file(outside / "deeper/other.jar"), "mine too");
  std::vector<std::string> expected;
  if (!test::links_are_entries_of_their_own()) expected.push_back("shared");
  EXPECT_EQ(folder_names(), expected);
}

// A folder that ignores letter case shows a kept mod under another spelling;
// the same file under another name is never removed.
TEST_F(ModSync, AnotherNameOfAKeptFileStays) {
  json build = {{"mods", {serve_mod("a.jar", "a")}}};
  test::RecordingEventSink sink;
#ifdef _WIN32
  // Windows' folders ignore letter case: the listed mod is there as A.JAR.
  write_file(mods / "A.JAR", "a");
  write_file(mods / "B.JAR", "other");
  ASSERT_TRUE(sync(sink, build));
  EXPECT_EQ(folder_names(), std::vector<std::string>{"A.JAR"});
  // The listing still shows A.JAR, so only the request count can tell that the file was accepted
  // and not fetched again.
  EXPECT_EQ(server.count("/zelvik/files/a.jar"), 0u) << "the mod is there already";
#else
  // A second name of the same file stands in for such a folder here.
  ASSERT_TRUE(sync(sink, build));
  // A hard link made after the first sync gives a.jar a second name for the very same file. B.JAR
  // is a different file, so the second sync must remove it and keep both names of the first.
  fs::create_hard_link(mods / "a.jar", mods / "A.JAR");
  write_file(mods / "B.JAR", "other");
  ASSERT_TRUE(sync(sink, build));
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"A.JAR", "a.jar"}));
#endif
}

TEST_F(ModSync, OwnModsKeepsExtras) {
  write_file(mods / "mine.jar", "mine");
  // With ownMods set, the listed mods are still fetched, but unlisted files are left alone.
  json build = {{"ownMods", true}, {"mods", {serve_mod("a.jar", "a")}}};
  test::RecordingEventSink sink;
  ASSERT_TRUE(sync(sink, build));
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.jar", "mine.jar"}));
}

TEST_F(ModSync, ProgressPerModInListOrder) {
  json build = {{"mods",
                 {serve_mod("spaced.jar", "1"), serve_mod("b.jar", "2", false), serve_mod("c.jar", "3"),
                  serve_mod("d.jar", "4")}}};
  // The spaces are added after the mod is served, so the server knows only the trimmed name. The
  // sync must trim before it builds the address and the file name, or the download would fail.
  build["mods"][0]["file"] = " spaced.jar ";
  build["mods"][0]["name"] = "Первый мод";
  test::RecordingEventSink sink;
  ASSERT_TRUE(sync(sink, build));
  std::vector<std::string> payloads;
  for (const auto& [event, payload] : sink.events()) {
    EXPECT_EQ(event, "launch-progress");
    payloads.push_back(payload);
  }
  // Four mods share the range up to 20, so each adds 5. The message shows the name when there is
  // one and the file name otherwise, and the second mod, listed without a size, is reported like
  // the others.
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          R"({"stage":"mods","pct":5.0,"msg":"Моды: Первый мод"})",
                          R"({"stage":"mods","pct":10.0,"msg":"Моды: b.jar"})",
                          R"({"stage":"mods","pct":15.0,"msg":"Моды: c.jar"})",
                          R"({"stage":"mods","pct":20.0,"msg":"Моды: d.jar"})",
                      }));
  EXPECT_EQ(read_file(mods / "spaced.jar"), "1");
}

TEST_F(ModSync, BadEntriesStopWithTheirTextAndRemoveNothing) {
  // A SHA-512 in hex has 128 digits, so this one is a single digit short.
  const std::string hex127(127, 'a');
  struct Case {
    json entry;
    std::string text;
  } cases[] = {
      {{{"file", "x.zip"}, {"sha512", std::string(128, 'a')}},
       "Сервер прислал неполное описание мода «x.zip»."},
      {{{"file", "a.jar"}, {"sha512", hex127}}, "Сервер прислал неполное описание мода «a.jar»."},
      {{{"file", "../a.jar"}, {"sha512", std::string(128, 'a')}},
       "Сервер прислал некорректное имя мода: Небезопасный путь «../a.jar»: имя файла не может содержать "
       "путь"},
      {{{"file", "a/b.jar"}, {"sha512", std::string(128, 'a')}},
       "Сервер прислал некорректное имя мода: Небезопасный путь «a/b.jar»: имя файла не может содержать "
       "путь"},
      {json::array(), "Сервер прислал некорректное имя мода: Небезопасный путь «»: пустое имя файла"},
  };
  write_file(mods / "extra.jar", "extra");
  for (const auto& c : cases) {
    // A good mod stands before the bad entry: it is fetched and stays, yet extra.jar is not
    // removed, because the failure comes before the removal.
    json build = {{"mods", {serve_mod("first.jar", "first"), c.entry}}};
    test::RecordingEventSink sink;
    const auto result = sync(sink, build);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.text);
    EXPECT_TRUE(fs::exists(mods / "extra.jar"));
    EXPECT_EQ(read_file(mods / "first.jar"), "first");
  }
}

TEST_F(ModSync, MissingOrEmptyModsEmptiesTheFolderButABrokenListTouchesNothing) {
  for (const json& build : {json{{"minecraft", "1.20.1"}}, json{{"mods", json::array()}}}) {
    // Written anew for each build, since the sync before it has emptied the folder.
    write_file(mods / "extra.jar", "extra");
    write_file(mods / "sub/inner.jar", "inner");
    test::RecordingEventSink sink;
    ASSERT_TRUE(sync(sink, build));
    EXPECT_TRUE(folder_names().empty());
    // Progress is reported per mod, so a build with no mods reports nothing.
    EXPECT_TRUE(sink.events().empty());
  }
  write_file(mods / "extra.jar", "extra");
  // A string, an object and a number where the list should be. Unlike an absent list, which means
  // no mods, these are errors, so extra.jar must survive.
  for (const json& broken : {json{{"mods", "all"}}, json{{"mods", {{"file", "a.jar"}}}}, json{{"mods", 5}}}) {
    test::RecordingEventSink sink;
    const auto result = sync(sink, broken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Сервер прислал некорректное описание сборки.");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"extra.jar"});
  }
}

TEST_F(ModSync, CancelAtTheThirdModRemovesNothing) {
  write_file(mods / "extra.jar", "extra");
  json build = {{"mods", json::array()}};
  for (int i = 0; i < 5; ++i)
    build["mods"].push_back(serve_mod(fmt::format("m{}.jar", i), std::string(10, 'a' + i)));
  // The third of five mods raises the flag; exactly three events then show that the sync did not
  // go on to the fourth.
  CancellingSink sink(3);
  const auto result = sync(sink, build);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Запуск отменён");
  EXPECT_TRUE(fs::exists(mods / "extra.jar"));
  EXPECT_EQ(sink.events().size(), 3u);
}

// The player's cancel reaches a mod download the server holds: the sync ends
// without waiting for it and removes nothing.
TEST_F(ModSync, ACancelReachesAModDownloadUnderWay) {
  write_file(mods / "extra.jar", "extra");
  const std::string bytes(100000, 'm');
  auto gate = server.make_gate();
  // The reply stops after 10 of its 100000 bytes until the gate opens, so the cancel finds a
  // download that has begun but cannot finish.
  server.serve("/zelvik/files/held.jar", test::Reply{.body = bytes, .pause_at = 10, .resume = gate});
  const json build = {
      {"mods", {{{"file", "held.jar"}, {"sha512", sha512_of(bytes)}, {"size", bytes.size()}}}}};
  test::RaisedWhileHeld player(server, "/zelvik/files/held.jar", launch_cancel_flag, gate);
  test::RecordingEventSink sink;
  const auto result = sync(sink, build);
  EXPECT_TRUE(player.ended_by_flag());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Запуск отменён");
  // Neither the mod nor a partly written file of it may be left in the mods folder.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"extra.jar"});
}

#ifndef _WIN32
// A listed mod that is a link is no mod of the folder's own: the link goes
// (never what it leads to) and the mod is fetched as a file. Kept, a link
// into a folder the sync removes would leave the mod missing after a
// successful sync.
TEST_F(ModSync, AListedModThatIsALinkBecomesAFileOfItsOwn) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& outside)> good_copy;  // where the link leads
  };
  // Both copies hold the right bytes, so a check that followed the link would take the mod as
  // present. The first copy lies in a folder the sync removes as unlisted, the second must outlive
  // the sync.
  const Case cases[] = {
      {"into an unlisted folder", [this](const fs::path&) { return mods / "store" / "a.jar"; }},
      {"to a copy outside", [](const fs::path& outside) { return outside / "a.jar"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server and the folder are shared by the cases, so the folder is cleared here and the
    // request count is taken anew below.
    fs::remove_all(mods);
    test::TempDir outside;
    const auto copy = c.good_copy(outside.path());
    write_file(copy, "a");
    fs::create_directories(mods);
    fs::create_symlink(copy, mods / "a.jar");
    const size_t asked = server.count("/zelvik/files/a.jar");
    test::RecordingEventSink sink;
    ASSERT_TRUE(sync(sink, json{{"mods", {serve_mod("a.jar", "a")}}}));
    EXPECT_EQ(folder_names(), std::vector<std::string>{"a.jar"});
    // symlink_status looks at the entry itself; status would follow a link and report a regular
    // file for it too.
    EXPECT_EQ(fs::symlink_status(mods / "a.jar").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(mods / "a.jar"), "a");
    EXPECT_EQ(server.count("/zelvik/files/a.jar"), asked + 1);
    // The copy inside the mods folder went with its unlisted folder, so only the outside one can
    // still be read.
    if (!copy.string().starts_with(mods.string())) {
      EXPECT_EQ(read_file(copy), "a");
    }
  }
}
#endif

// The player reads the mod's name and the reason; the address it was asked
// at, cache-busting query and all, goes to the update log.
TEST_F(ModSync, AFailedDownloadNamesTheModAndTheUpdateLogKeepsTheAddress) {
  // Without served the path is never set up and the server answers 404; with it, the bytes do not
  // match the listed checksum.
  struct Case {
    std::string file;
    std::optional<std::string> served;
    std::string reason;
  } cases[] = {
      {"mod.jar", std::nullopt, "404 Not Found"},
      {"mod-1.2.jar", "other bytes", "контрольная сумма не сошлась"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The log is appended to, so the old one is removed first: otherwise the second case could
    // find the first one's lines.
    fs::remove_all(data_dir() / "logs");
    const std::string path = "/zelvik/files/" + percent_encode(c.file);
    if (c.served) server.serve_file(path, *c.served);
    // No size is listed, so the wrong bytes can be refused only for their checksum.
    json entry = {{"file", c.file}, {"name", "Мой мод"}, {"sha512", sha512_of("listed bytes")}};
    test::RecordingEventSink sink;
    const auto result = sync(sink, json{{"mods", {entry}}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Не удалось скачать мод «Мой мод»: " + c.reason);
    const std::string log = read_file(data_dir() / "logs/updater.log");
    EXPECT_NE(log.find("мод «Мой мод» не скачался: " + server.url(path)), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    // A file missing on the server is asked for again past the caches.
    EXPECT_EQ(log.find("?nocache=") != std::string::npos, !c.served) << log;
  }
}

// A space becomes %20, not a plus, and letters outside ASCII are encoded byte by byte: the UTF-8
// bytes D0 9C of the first letter give %D0%9C. The slash is encoded too, so a name stays one
// segment of the address.
TEST(PercentEncode, Table) {
  EXPECT_EQ(percent_encode("a b.jar"), "a%20b.jar");
  EXPECT_EQ(percent_encode("Мод.jar"), "%D0%9C%D0%BE%D0%B4.jar");
  EXPECT_EQ(percent_encode("~_-."), "~_-.");
  EXPECT_EQ(percent_encode("a/b"), "a%2Fb");
}

}  // namespace
}  // namespace zelvik
