/*
 * Checks the bookkeeping around a loader install: which library files it should leave, whether
 * they are still in place, and how an old-style installer is unpacked without running Java. The
 * first tests write a record of paths beside a version and read a verdict back from it and the
 * libraries folder. The next compare installer_outputs with exact path lists, order included. The
 * rest build small installer jars in a temporary folder and check the unpacked files or the
 * refusal text.
 */
#include "engine/game/loaders/loader_outputs.hpp"

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/loaders/install_profile.hpp"
#include "engine/game/loaders/prepare_loader_install.hpp"
#include "support/answers/failure_text.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/held_file.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fixture_json.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

nlohmann::json forge_fixture(const std::string& name) { return test::fixture_json("forge/" + name); }

// The steps share one folder and build on each other: a verdict depends on the files and the
// record left by the step before, so reordering them changes what is being checked.
TEST(LoaderOutputs, RecordAndVerdicts) {
  TempDir dir;
  const fs::path libraries = dir / "libraries";
  const fs::path folder = dir / "versions" / "1.20.1-forge-47.4.10";
  fs::create_directories(folder);
  write_file(libraries / "a/a.jar", test::zip_bytes({test::file_entry("x", "y")}));
  write_file(libraries / "b/b.txt", "b");

  ASSERT_TRUE(write_loader_outputs(folder, {"a/a.jar", "b/b.txt"}));
  EXPECT_EQ(read_file(folder / "zelvik-loader-outputs.json"), "[\n  \"a/a.jar\",\n  \"b/b.txt\"\n]");
  EXPECT_TRUE(std::holds_alternative<LoaderComplete>(
      loader_outputs_present(folder, libraries, InstallerLoader::forge, "1.20.1").value()));

  fs::remove(libraries / "b/b.txt");
  auto verdict = loader_outputs_present(folder, libraries, InstallerLoader::forge, "1.20.1").value();
  ASSERT_TRUE(std::holds_alternative<LoaderIncomplete>(verdict));
  EXPECT_EQ(std::get<LoaderIncomplete>(verdict).missing, std::vector<std::string>{"b/b.txt"});

  // While a file check runs a damaged jar counts as missing.
  write_file(libraries / "b/b.txt", "b");
  write_file(libraries / "a/a.jar", "not a zip");
  // This counter outlives the test, so the raise and the drop must stay paired. A fatal assertion
  // between them would return early and leave it raised for tests that run later in the same
  // process.
  verify_in_progress.fetch_add(1);
  auto checked = check_loader_output_path(libraries, {"a/a.jar", "b/b.txt"});
  verify_in_progress.fetch_sub(1);
  // b/b.txt is no archive either and still passes, so the content check does not reach it.
  EXPECT_EQ(checked.value(), std::vector<std::string>{"a/a.jar"});
  EXPECT_TRUE(check_loader_output_path(libraries, {"a/a.jar"}).value().empty());

  // A path that climbs out of the libraries folder fails the whole call; it is not listed among
  // the missing, although the other path is acceptable.
  auto outside = check_loader_output_path(libraries, {"a/a.jar", "../../etc/passwd"});
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().starts_with("Профиль загрузчика ссылается на файл вне папки: ")) << outside.error();
  // The same rule holds for paths read from the record: a well-formed array with an escaping path
  // gives an error, not a verdict such as LoaderUnrecorded.
  write_file(folder / "zelvik-loader-outputs.json", R"(["../x"])");
  EXPECT_FALSE(loader_outputs_present(folder, libraries, InstallerLoader::forge, "1.20.1"));

  // No usable record: a name the launcher can reinstall is unrecorded, any other is trusted.
  for (const char* record : {"{}", "[1]", "not json"}) {
    write_file(folder / "zelvik-loader-outputs.json", record);
    EXPECT_TRUE(std::holds_alternative<LoaderUnrecorded>(
        loader_outputs_present(folder, libraries, InstallerLoader::forge, "1.20.1").value()))
        << record;
  }
  const fs::path foreign = dir / "versions" / "Forge by another tool";
  fs::create_directories(foreign);
  EXPECT_TRUE(std::holds_alternative<LoaderComplete>(
      loader_outputs_present(foreign, libraries, InstallerLoader::forge, "1.20.1").value()));
}

TEST(LoaderOutputs, LauncherProfilesOnlyWhenMissing) {
  TempDir dir;
  ensure_launcher_profiles(dir.path());
  EXPECT_EQ(read_file(dir / "launcher_profiles.json"), R"({"profiles":{},"version":3})");
  // 27 bytes means no trailing newline: 14 up to the end of the empty profiles object, 1 for the
  // comma, 11 for the version pair and 1 for the closing brace.
  EXPECT_EQ(fs::file_size(dir / "launcher_profiles.json"), 27u);
  write_file(dir / "launcher_profiles.json", R"({"profiles":{"mine":{}}})");
  ensure_launcher_profiles(dir.path());
  EXPECT_EQ(read_file(dir / "launcher_profiles.json"), R"({"profiles":{"mine":{}}})");
}

TEST(InstallerOutputs, ModernProfileFromAForgeInstaller) {
  const auto outputs = installer_outputs(forge_fixture("1.20.1-47.4.0.json"));
  // The 36 libraries (the MCP config zip among them), then what the client
  // side's processors write; the server side's files never appear.
  ASSERT_EQ(outputs.size(), 36u + 7u);
  EXPECT_EQ(outputs.front(), "com/github/jponge/lzma-java/1.3/lzma-java-1.3.jar");
  const std::string mcp = "de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/mcp_config-1.20.1-20230612.114412";
  const std::string client = "net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412";
  // The search stops after 36 entries, so a match proves the zip came from the libraries and not
  // from a processor. The size assertion above has to be fatal: with a shorter vector this range
  // and the last seven entries below would run out of bounds.
  EXPECT_NE(std::find(outputs.begin(), outputs.begin() + 36, mcp + ".zip"), outputs.begin() + 36);
  EXPECT_EQ(std::vector<std::string>(outputs.end() - 7, outputs.end()),
            (std::vector<std::string>{
                mcp + "-mappings.txt", client + "-mappings.txt", mcp + "-mappings-merged.txt", client + "-slim.jar",
                client + "-extra.jar", client + "-srg.jar",
                "net/minecraftforge/forge/1.20.1-47.4.0/forge-1.20.1-47.4.0-client.jar",
            }));
}

TEST(InstallerOutputs, SidesDataAndRepeats) {
  // Libraries: an empty artifact path falls back to the name, so g:a:1 becomes g/a/1/a-1.jar; a
  // path alone is enough; the repeated name adds nothing, and an entry with neither is skipped. In
  // data the client value is the one that counts, so g:server:1 does not show up.
  const nlohmann::json profile = {
      {"libraries",
       {{{"name", "g:a:1"}, {"downloads", {{"artifact", {{"path", ""}}}}}},
        {{"downloads", {{"artifact", {{"path", "x/y.jar"}}}}}},
        {{"name", "g:a:1"}},
        {{"other", 1}}}},
      {"data", {{"OUT", {{"client", "[g:out:1]"}, {"server", "[g:server:1]"}}}, {"NAKED", {{"client", "g:n:1"}}}}},
      {"processors",
       {{{"sides", {"server"}}, {"args", {"[g:srv:1]"}}},
        {{"sides", {"client", "server"}}, {"args", {"{OUT}", "{MISSING}", "{NAKED}", "[", "{", 5, "", "[g:a:1]"}}},
        {{"sides", "client"}, {"args", {"[g:nosides:2@zip]"}}}}},
  };
  // The server-only processor is skipped. In the next, {OUT} resolves to [g:out:1] and gives
  // g/out/1/out-1.jar, while an unknown key, a value without brackets, lone opening brackets, a
  // number and an empty string give nothing, and [g:a:1] is already listed. In the last, sides is
  // a plain string, not an array, and its arguments still count; @zip replaces the jar extension.
  EXPECT_EQ(installer_outputs(profile),
            (std::vector<std::string>{"g/a/1/a-1.jar", "x/y.jar", "g/out/1/out-1.jar", "g/nosides/2/nosides-2.zip"}));
}

TEST(InstallerJar, ProfileReadingFailures) {
  TempDir dir;
  // Rewrites the same jar for each input and takes the error without checking for success, so it
  // fits only bytes that must be refused.
  auto error_of = [&](const std::string& bytes) {
    write_file(dir / "i.jar", bytes);
    return read_install_profile(dir / "i.jar").error();
  };
  EXPECT_TRUE(error_of("no zip").starts_with("Инсталлер загрузчика повреждён: "));
  EXPECT_EQ(error_of(test::zip_bytes({test::file_entry("a", "b")})), "в инсталлере нет install_profile.json");
  EXPECT_TRUE(error_of(test::zip_bytes({test::file_entry("install_profile.json", "{\n\"a\":")}))
                  .starts_with("install_profile.json инсталлера не читается: "));
  auto missing = read_install_profile(dir / "absent.jar");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Инсталлер загрузчика: ")) << missing.error();
}

struct OldStyleCase {
  std::string profile, id, core_jar;
};

// Names the case the same in every build (the default printer shows the
// object's bytes, heap addresses among them, and the test's name carries it).
void PrintTo(const OldStyleCase& c, std::ostream* out) { *out << c.id; }

class OldStyleInstaller : public ::testing::TestWithParam<OldStyleCase> {};

TEST_P(OldStyleInstaller, UnpackedWithoutJava) {
  TempDir dir;
  const auto profile = forge_fixture(GetParam().profile);
  const std::string core = "core jar of " + GetParam().id;
  write_file(dir / "i.jar", test::zip_bytes({test::file_entry("install_profile.json", profile.dump(2)),
                                             test::file_entry(profile["install"]["filePath"].get<std::string>(), core)}));
  auto prepared = prepare_loader_install(dir / "i.jar", dir / "versions", dir / "libraries");
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(std::holds_alternative<UnpackedInstaller>(*prepared));
  const fs::path folder = std::get<UnpackedInstaller>(*prepared).version_folder;
  EXPECT_EQ(folder, dir / "versions" / utf8_path(GetParam().id));
  EXPECT_EQ(nlohmann::json::parse(read_file(folder / utf8_path(GetParam().id + ".json"))),
            profile["versionInfo"]);
  EXPECT_EQ(read_file(dir / "libraries" / utf8_path(GetParam().core_jar)), core);
  // Folders count too: net, minecraftforge, forge, the version and the jar make 5, so a leftover
  // beside the jar would make 6.
  EXPECT_EQ(test::tree_of(dir / "libraries").size(), 5u) << "no part file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Forge, OldStyleInstaller,
    ::testing::Values(OldStyleCase{"1.12.2-14.23.5.2847.json", "1.12.2-forge1.12.2-14.23.5.2847",
                                   "net/minecraftforge/forge/1.12.2-14.23.5.2847/forge-1.12.2-14.23.5.2847.jar"},
                      OldStyleCase{"1.7.10-10.13.4.1614-1.7.10.json", "1.7.10-Forge10.13.4.1614-1.7.10",
                                   "net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/"
                                   "forge-1.7.10-10.13.4.1614-1.7.10.jar"}));

#ifdef _WIN32
// Windows keeps a jar that a running game holds open: the core jar already in
// place is refused by name with the system's own reason (access denied, not a
// text translated into a Unix error) and keeps its bytes, and no part file is
// left beside it. Once let go, it is replaced.
TEST(InstallerJar, ACoreJarHeldOpenOnWindowsIsNamedAndKept) {
  TempDir dir;
  const nlohmann::json profile = {{"versionInfo", {{"id", "v"}}},
                                  {"install", {{"path", "g:core:1"}, {"filePath", "core.jar"}}}};
  write_file(dir / "i.jar", test::zip_bytes({test::file_entry("install_profile.json", profile.dump()),
                                             test::file_entry("core.jar", "new core")}));
  const fs::path core = dir / "libraries" / "g" / "core" / "1" / "core-1.jar";
  write_file(core, "running core");
  {
    test::HeldFile game(core);
    const auto refused = read_loader_installer(dir / "i.jar", dir / "versions", dir / "libraries");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), core.string() + ": " + system_error_text({5, std::system_category()}));
    EXPECT_EQ(read_file(core), "running core");
    // The folders g, core and 1 plus core-1.jar make 4.
    EXPECT_EQ(test::tree_of(dir / "libraries").size(), 4u) << "no part file is left";
  }
  ASSERT_TRUE(read_loader_installer(dir / "i.jar", dir / "versions", dir / "libraries"));
  EXPECT_EQ(read_file(core), "new core");
}
#endif

TEST(InstallerJar, OldStyleRefusals) {
  TempDir dir;
  // Builds an installer around the given profile and reads it. Without extra entries the archive
  // holds the profile alone, so an otherwise complete profile fails for want of its core.
  auto unpack = [&](nlohmann::json profile, std::vector<test::ArchiveEntry> more = {}) {
    more.push_back(test::file_entry("install_profile.json", profile.dump()));
    write_file(dir / "i.jar", test::zip_bytes(more));
    return read_loader_installer(dir / "i.jar", dir / "versions", dir / "libraries");
  };
  const nlohmann::json install = {{"path", "g:core:1"}, {"filePath", "core.jar"}};
  // With neither versionInfo nor install this is not an old-style installer, which is a success
  // holding nullopt and not an error.
  EXPECT_EQ(unpack({{"spec", 1}}).value(), std::nullopt);
  EXPECT_EQ(test::failure_text(unpack({{"versionInfo", {{"x", 1}}}, {"install", install}})),
            "в профиле загрузчика нет id");
  EXPECT_FALSE(unpack({{"versionInfo", {{"id", "../evil"}}}, {"install", install}}));
  EXPECT_FALSE(fs::exists(dir / "evil"));
  // From here each profile gets one step further: no coordinates, then no file name, then a file
  // name the archive lacks.
  EXPECT_EQ(
      test::failure_text(unpack({{"versionInfo", {{"id", "v"}}}, {"install", {{"filePath", "core.jar"}}}})),
      "в профиле загрузчика нет координат ядра");
  EXPECT_EQ(test::failure_text(unpack({{"versionInfo", {{"id", "v"}}}, {"install", {{"path", "g:core:1"}}}})),
            "в профиле загрузчика нет ядра");
  EXPECT_EQ(test::failure_text(unpack({{"versionInfo", {{"id", "v"}}}, {"install", install}})),
            "в инсталлере нет core.jar");
  // The coordinates have the usual three parts, but as a path they climb out of libraries. The
  // entry c is present, so a missing core cannot be the reason for the refusal.
  EXPECT_FALSE(unpack({{"versionInfo", {{"id", "v"}}}, {"install", {{"path", "..:..:.."}, {"filePath", "c"}}}},
                      {test::file_entry("c", "x")}));
}

}  // namespace
}  // namespace zelvik
