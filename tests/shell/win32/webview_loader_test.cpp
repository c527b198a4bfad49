#include "shell/win32/webview_loader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "base/utf8_path.hpp"
#include "engine/online/log/updater_log.hpp"
#include "shell/win32/environment_factory.hpp"
#include "shell/win32/missing_runtime.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/stand_in_shell.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

size_t entries(const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); }

std::string image_text() {
  const auto image = webview_loader_image();
  return {reinterpret_cast<const char*>(image.data()), image.size()};
}

TEST(WebViewLoader, TheProgramCarriesMicrosoftsX64Loader) {
  const auto image = webview_loader_image();
  ASSERT_GT(image.size(), 100000u);
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'Z');
}

// The real loader library, written and loaded by the start-up step; a second
// start with the same bytes finds it loaded and leaves it; a changed image
// cannot replace a copy this process has loaded (Windows keeps a loaded
// library's file): the temporary file goes, the old copy stays.
TEST(WebViewLoader, IsWrittenThroughATemporaryNameLoadedAndNeverReplacedWhileLoaded) {
  test::TempDir data;
  { std::ofstream(data.path() / "unrelated") << "x"; }
  fs::create_directories(data.path() / "bin");
  { std::ofstream(data.path() / "bin" / "WebView2Loader.1.tmp") << "left by another start"; }
  HMODULE loaded = ensure_webview_loader(data.path()).module;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded, GetModuleHandleW(L"WebView2Loader.dll"));
  EXPECT_EQ(test::read_file(webview_loader_copy(data.path())), image_text());
  EXPECT_EQ(entries(data.path() / "bin"), 2u);  // the copy and the other start's file
  EXPECT_TRUE(loader_environment_factory(loaded));

  int renames = 0;
  const RenameFn counted = [&](const fs::path& from, const fs::path& to) {
    ++renames;
    return real_rename(from, to);
  };
  EXPECT_EQ(ensure_webview_loader(data.path(), webview_loader_image(), counted).module, loaded);
  EXPECT_EQ(renames, 0);

  std::string changed = image_text();
  changed[changed.size() / 2] ^= 1;
  const std::span<const unsigned char> other(reinterpret_cast<const unsigned char*>(changed.data()), changed.size());
  EXPECT_EQ(ensure_webview_loader(data.path(), other, counted).module, loaded);
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(test::read_file(webview_loader_copy(data.path())), image_text());
  EXPECT_EQ(entries(data.path() / "bin"), 2u);
}

TEST(WebViewLoader, ACopyOfTheSameSizeWithOneByteChangedIsReplaced) {
  test::TempDir data;
  std::string damaged = image_text();
  damaged[damaged.size() / 3] ^= 0x20;
  fs::create_directories(data.path() / "bin");
  { std::ofstream(webview_loader_copy(data.path()), std::ios::binary) << damaged; }
  EXPECT_NE(ensure_webview_loader(data.path()).module, nullptr);
  EXPECT_EQ(test::read_file(webview_loader_copy(data.path())), image_text());
  EXPECT_EQ(entries(data.path() / "bin"), 1u);
}

// The data folder cannot take the copy: the start goes on without the library
// and nothing else changes; the failed start names what the load said (a
// path not found), not a missing export.
TEST(WebViewLoader, AFolderThatCannotBeMadeStillLetsTheStartGoOnAndItsFailureIsNamedWithTheLoadsCode) {
  test::TempDir data;
  { std::ofstream(data.path() / "bin") << "a file where the folder belongs"; }
  const LoadedWebViewLoader missing = ensure_webview_loader(data.path() / "bin" / "deeper");
  EXPECT_EQ(missing.module, nullptr);
  EXPECT_NE(missing.error, DWORD(ERROR_SUCCESS));
  EXPECT_NE(missing.error, DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(test::read_file(data.path() / "bin"), "a file where the folder belongs");
  EXPECT_EQ(entries(data.path()), 1u);

  test::StandInRun run;
  run.hooks.loader_error = HRESULT_FROM_WIN32(missing.error);
  bool set_up = false;
  run.without_environment = true;
  run.run([&](Win32Shell&, test::StandInWebView&) { set_up = true; });
  EXPECT_FALSE(set_up);
  EXPECT_EQ(run.exit_code, 101);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->step, WebViewStep::Loader);
  EXPECT_EQ(run.failure->result, HRESULT_FROM_WIN32(missing.error)) << std::hex << run.failure->result;
}

// No WebView2 runtime here: the package's real loader answers so, and the
// program tells the player in a message box and the general log, then ends
// with code 101.
TEST(MissingRuntime, TheRealLoaderFindsNoRuntimeAndTheProgramEndsWith101) {
  test::TempDir data;  // a first start: no folder bin yet
  HMODULE loader = ensure_webview_loader(data.path()).module;
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(entries(data.path() / "bin"), 1u);  // the copy, no temporary file
  const AppContext context = build_app_context(kEmbeddedAssets);
  std::vector<std::string> shown;
  MissingRuntimeSeams seams;
  seams.show = [&](const std::string& text) { shown.push_back(text); };
  seams.log.folder = [&] { return data.path() / "logs"; };
  Win32ShellHooks hooks;
  std::optional<WebViewFailure> failure;
  bool set_up = false;
  hooks.setup = [&](Win32Shell&) { set_up = true; };
  hooks.on_webview_failed = [&](Win32Shell& shell, const WebViewFailure& failed) {
    failure = failed;
    report_webview_failure(failed, seams);
    shell.request_exit(101);
  };
  test::SingleThreadedApartment apartment;  // as the program's main thread has
  Win32Shell shell(context, hooks, loader_environment_factory(loader), (data.path() / "EBWebView").wstring());
  EXPECT_EQ(shell.run(), 101);
  EXPECT_FALSE(set_up);  // no tray, no presence after a failed start
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, WebViewStep::Environment);
  EXPECT_TRUE(is_runtime_missing(failure->result)) << std::hex << failure->result;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("WebView2 Runtime"), std::string::npos);
  EXPECT_NE(shown[0].find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);
  EXPECT_NE(test::read_file(data.path() / "logs" / utf8_path(kUpdaterLogFile)).find(shown[0]), std::string::npos);
}

}  // namespace
}  // namespace zelvik
