/*
 * Checks the application context against the data it is built from, and the embedded page files
 * against the build folder. The policy test splits the header text back into directives, so it
 * judges what is sent and not the structure behind it. The permission test derives its expected
 * list from the dispatcher's table, and the asset test hashes the script again on its own. The
 * last test runs a failing build in a child process, since the expected result is the end of the
 * process.
 */
#include "shell/model/app_context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "commands/dispatcher.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// Splits at ';' and then at whitespace: "a 'self' x; b y" gives a -> ['self', x] and b -> [y]. A
// directive named twice fails the test here, because the map would otherwise merge the two without
// a trace.
std::map<std::string, std::vector<std::string>> parse_policy(const std::string& header) {
  std::map<std::string, std::vector<std::string>> policy;
  std::stringstream directives(header);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream words(directive);
    std::string name, source;
    words >> name;
    EXPECT_FALSE(policy.contains(name)) << name;
    auto& sources = policy[name];
    while (words >> source) sources.push_back(source);
  }
  return policy;
}

// A digest of 32 bytes becomes 44 base64 characters. EVP_EncodeBlock also writes a closing NUL,
// which fits in the 64 bytes and is not counted in n.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[32], b64[64];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  int n = EVP_EncodeBlock(b64, digest, int(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), size_t(n)) + "'";
}

TEST(AppContext, DocumentPolicyHasTheTwelveDirectivesAndTheBundleHash) {
  const AppContext context = build_app_context(kEmbeddedAssets);
  auto policy = parse_policy(csp_header_value(context.csp, context.assets.global_script_hashes));
  // The count has to come before the lookups below: operator[] adds an empty entry for a name that
  // is missing, which would change the size.
  EXPECT_EQ(policy.size(), 12u);
  EXPECT_EQ(policy["frame-src"], std::vector<std::string>{"'none'"});
  EXPECT_EQ(policy["form-action"], std::vector<std::string>{"'none'"});
  EXPECT_EQ(policy["frame-ancestors"], std::vector<std::string>{"'none'"});
  ASSERT_EQ(policy["script-src"].size(), 2u);
  EXPECT_EQ(policy["script-src"][0], "'self'");
  // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
  EXPECT_EQ(policy["script-src"][1].size(), 53u);
  EXPECT_EQ(policy["connect-src"].front(), "'self'");
  for (const auto& [name, sources] : policy) {
    for (const auto& source : sources) {
      EXPECT_EQ(source.find("unsafe-eval"), std::string::npos) << name;
      EXPECT_EQ(source.find("5173"), std::string::npos) << name;
    }
  }
}

TEST(AppContext, PermissionSetMatchesTheDispatcherTable) {
  const AppContext context = build_app_context(kEmbeddedAssets);
  std::vector<std::string> from_table;
  for (const auto& spec : command_table()) from_table.push_back(allow_permission_id(spec.name));
  // A copy is sorted, so that the check of front() below still sees the context's own order.
  auto granted = context.main_commands;
  std::ranges::sort(from_table);
  std::ranges::sort(granted);
  EXPECT_EQ(granted, from_table);
  EXPECT_EQ(context.main_commands.front(), "allow-app-version");
  EXPECT_EQ(context.permissions.allowed.size(), 43u);
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_FALSE(context.main_window.decorations);
  EXPECT_EQ(context.default_window_icon.size(), 4096u);
}

TEST(EmbeddedAssets, EveryBuiltFileIsInTheTableAndUnpacksToItsBytes) {
  namespace fs = std::filesystem;
  size_t files = 0;
  std::string script;
  for (const auto& entry : fs::recursive_directory_iterator(ZELVIK_PAGE_DIST)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Asset paths start with a slash and use forward slashes, hence generic_string and the added
    // "/".
    const std::string path = "/" + fs::relative(entry.path(), ZELVIK_PAGE_DIST).generic_string();
    const EmbeddedAsset* asset = find_asset(kEmbeddedAssets, path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = unpack_asset(*asset);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(*bytes, test::read_file(entry.path())) << path;
    // Kept for the hash comparison after the loop, which works with a single script: a second .js
    // under /assets/ would replace the first, in whatever order the folder is read.
    if (path.starts_with("/assets/") && path.ends_with(".js")) script = *bytes;
  }
  // The loop proves that each file has a row; equal counts then rule out rows without a file.
  EXPECT_EQ(kEmbeddedAssets.rows.size(), files);
  EXPECT_EQ(files, 7u);
  ASSERT_EQ(kEmbeddedAssets.global_script_hashes.size(), 1u);
  EXPECT_EQ(kEmbeddedAssets.global_script_hashes[0], sha256_source(script));
}

TEST(EmbeddedAssets, LookupIsExact) {
  EXPECT_NE(find_asset(kEmbeddedAssets, "/index.html"), nullptr);
  // Case, a missing or an extra slash and a shortened name all miss, and "/" is not turned into
  // the index page.
  for (const char* path : {"/INDEX.html", "index.html", "/index.html/", "/", "", "/index.htm"}) {
    EXPECT_EQ(find_asset(kEmbeddedAssets, path), nullptr) << path;
  }
  ASSERT_TRUE(document_hashes("/index.html").has_value());
  // An empty list and no value differ: the page is known and has no hashes of its own, while the
  // image is not known as a document.
  EXPECT_TRUE(document_hashes("/index.html")->empty());
  EXPECT_FALSE(document_hashes("/logo.png").has_value());
}

TEST(EmbeddedAssets, DamagedStreamIsAnErrorNotGarbage) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  EmbeddedAsset broken{"/x.txt", "text/plain", junk, 10};
  EXPECT_FALSE(unpack_asset(broken).has_value());
}

TEST(ContextThreadDeathTest, FailedBuildEndsWith101) {
  // The threadsafe style starts the test binary anew for the child instead of only forking, which
  // matters for code that works with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_context_on_own_thread([]() -> AppContext { throw std::runtime_error("bad constant"); }),
              testing::ExitedWithCode(101), "application context failed during creation");
}

}  // namespace
}  // namespace zelvik
