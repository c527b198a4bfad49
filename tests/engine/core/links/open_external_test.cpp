/*
 * Checks how a link or a path reaches the desktop, first with fakes and then with real processes.
 * A link must pass the parser before any service is called; then the default handler, the browser
 * programs and the launcher's own window are tried in turn until one succeeds. FakeDesktop logs
 * those attempts so that tests can compare their order, while ArgumentRecorder is a real program
 * that reports the arguments it was started with.
 */
#include "engine/core/links/open_external.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/desktop_open.hpp"
#include "platform/program_launch.hpp"
#include "support/files/file_gone.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

TEST(ParseLink, AcceptsOnlyWebAddressesWithAHost) {
  const std::string bad = "Некорректная ссылка";
  const std::string foreign = "Ссылку такого вида лаунчер не открывает";
  struct Case {
    std::string text;
    std::string expected;  // the url, or the refusal
    bool ok;
  };
  const Case cases[] = {
      {"https://zelvik.ru/news?id=5#top", "https://zelvik.ru/news?id=5#top", true},
      {"  \thttps://zelvik.ru/a\u00a0\n", "https://zelvik.ru/a", true},
      {"HTTP://zelvik.ru", "http://zelvik.ru/", true},
      {"HTTPS://Example.COM/A?Q=B", "https://example.com/A?Q=B", true},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x", true},
      {"http://[::1]/x", "http://[::1]/x", true},
      {"https://zelvik.ru/a b", "https://zelvik.ru/a%20b", true},
      {"https://zelvik.ru/a\nb", bad, false},
      {"https://zelvik.ru/a\rb", bad, false},
      {std::string("https://zelvik.ru/a\0b", 21), bad, false},
      {"ftp://zelvik.ru/file", foreign, false},
      {"file:///etc/passwd", foreign, false},
      {"javascript:alert(1)", foreign, false},
      {"mailto:admin@zelvik.ru", foreign, false},
      {"https://", bad, false},
      {"not a link at all", bad, false},
      {"zelvik.ru/news", bad, false},
      {"", bad, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_link(c.text);
    // Stops the test on a mismatch, since the next line picks the url or the error by the row's
    // ok, not by what the result holds.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? parsed->url : parsed.error(), c.expected) << c.text;
  }
  auto parsed = parse_link("https://wiki.zelvik.ru:8443/p");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->host, "wiki.zelvik.ru");
  EXPECT_EQ(parsed->scheme, "https");
}

// Desktop services that record every call and fail unless told otherwise.
struct FakeDesktop {
  std::vector<std::string> calls;
  bool default_handler_works = false;
  bool file_manager_works = false;
  std::map<std::string, fs::path> programs;  // name -> path
  std::vector<fs::path> startable;
  // Read while seams() runs, unlike the other settings, which the lambdas look up at each call, so
  // it must be set first.
  bool window_installed = false;
  std::string window_error;  // empty: the window opens

  // The lambdas hold this, so the fake must outlive the seams and stay at its address.
  // open_external_window is left unset unless a window is installed, which is how the code under
  // test learns that there is none.
  DesktopSeams seams() {
    DesktopSeams s;
    s.open_with_default_handler = [this](const std::string& uri) -> Status {
      calls.push_back("default " + uri);
      if (default_handler_works) return {};
      return fail("Operation not supported");
    };
    s.find_program = [this](std::string_view name) -> std::optional<fs::path> {
      auto it = programs.find(std::string(name));
      if (it == programs.end()) return std::nullopt;
      return it->second;
    };
    s.spawn_with_arg = [this](const fs::path& program, const std::string& arg) {
      calls.push_back("spawn " + program.string() + " " + arg);
      return std::find(startable.begin(), startable.end(), program) != startable.end();
    };
    s.show_in_file_manager = [this](const fs::path& item) -> Status {
      calls.push_back("select " + item.string());
      if (file_manager_works) return {};
      return fail("The name org.freedesktop.FileManager1 was not provided");
    };
    if (window_installed) {
      s.open_external_window = [this](const ParsedLink& link) -> Status {
        calls.push_back("window " + link.host + " " + link.url);
        if (window_error.empty()) return {};
        return fail(window_error);
      };
    }
    return s;
  }
};

TEST(OpenExternalLink, TriesTheDefaultHandlerThenEachBrowserOnceThenTheWindow) {
  TempDir dir;
  write_file(dir / "bin/firefox-esr", "");
  // Two names for one file: the link must be followed to notice that x-www-browser and firefox-esr
  // are the same browser. The files can stay empty, as the fake never runs them.
  fs::create_symlink(dir / "bin/firefox-esr", dir / "bin/x-www-browser");
  write_file(dir / "bin/chromium", "");
  const auto esr = dir / "bin/firefox-esr";
  const auto chromium = dir / "bin/chromium";
  const std::string url = "https://zelvik.ru/";

  {
    FakeDesktop desktop;
    desktop.default_handler_works = true;
    desktop.programs = {{"firefox-esr", esr}};
    EXPECT_TRUE(open_external_link(" https://zelvik.ru ", desktop.seams()).has_value());
    EXPECT_EQ(desktop.calls, std::vector<std::string>{"default " + url})
        << "nothing else starts once the default handler took the link";
  }
  {
    FakeDesktop desktop;
    // x-www-browser fails to start, which does not end the search; with its twin skipped, chromium
    // is the next attempt and the only one that can succeed.
    desktop.programs = {
        {"x-www-browser", dir / "bin/x-www-browser"}, {"firefox-esr", esr}, {"chromium", chromium}};
    desktop.startable = {chromium};
    EXPECT_TRUE(open_external_link(url, desktop.seams()).has_value());
    EXPECT_EQ(desktop.calls, (std::vector<std::string>{
                                 "default " + url,
                                 "spawn " + (dir / "bin/x-www-browser").string() + " " + url,
                                 "spawn " + chromium.string() + " " + url,
                             }))
        << "firefox-esr is the same browser as x-www-browser and is not tried again";
  }
  {
    FakeDesktop desktop;
    // The program is found but cannot start, and no window is set, so each way is used up and the
    // general text comes back.
    desktop.programs = {{"xdg-open", esr}};
    auto result = open_external_link(url, desktop.seams());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kNoWayToOpenLinkText) << "no window opener installed";
  }
  {
    FakeDesktop desktop;
    desktop.window_installed = true;
    EXPECT_TRUE(open_external_link("https://wiki.zelvik.ru/p", desktop.seams()).has_value());
    EXPECT_EQ(desktop.calls.back(), "window wiki.zelvik.ru https://wiki.zelvik.ru/p");
    desktop.window_error = "окно не создалось";
    auto result = open_external_link("https://wiki.zelvik.ru/p", desktop.seams());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "окно не создалось");
  }
  {
    FakeDesktop desktop;
    desktop.window_installed = true;
    auto refused = open_external_link("file:///etc/passwd", desktop.seams());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Ссылку такого вида лаунчер не открывает");
    EXPECT_TRUE(desktop.calls.empty()) << "a refused link reaches nothing";
  }
}

// A folder goes to the file manager first and falls back to the default handler, a file goes
// straight to the default handler and then to xdg-open, and a web address takes the path of a
// link.
TEST(OpenPath, SelectsFoldersOpensFilesAndLinksAndNamesAMissingPath) {
  TempDir dir;
  fs::create_directories(dir / "logs");
  write_file(dir / "logs/latest.log", "x");
  const std::string folder_uri = platform::file_uri(dir / "logs");

  FakeDesktop desktop;
  desktop.file_manager_works = true;
  EXPECT_TRUE(open_path(dir / "logs", desktop.seams()).has_value());
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"select " + (dir / "logs").string()});

  desktop = FakeDesktop{};
  desktop.default_handler_works = true;
  EXPECT_TRUE(open_path(dir / "logs", desktop.seams()).has_value());
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"select " + (dir / "logs").string(), "default " + folder_uri}))
      << "without a file manager on the bus the folder itself is opened";

  desktop = FakeDesktop{};
  desktop.programs = {{"xdg-open", "/usr/bin/xdg-open"}};
  desktop.startable = {"/usr/bin/xdg-open"};
  EXPECT_TRUE(open_path(dir / "logs/latest.log", desktop.seams()).has_value());
  const std::string file_uri = platform::file_uri(dir / "logs/latest.log");
  EXPECT_EQ(desktop.calls,
            (std::vector<std::string>{"default " + file_uri, "spawn /usr/bin/xdg-open " + file_uri}));

  desktop = FakeDesktop{};
  desktop.default_handler_works = true;
  EXPECT_TRUE(open_path("https://zelvik.ru/rules", desktop.seams()).has_value());
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"default https://zelvik.ru/rules"});

  desktop = FakeDesktop{};
  auto missing = open_path(dir / "nothing-here", desktop.seams());
  ASSERT_FALSE(missing.has_value());
  // The system's own code for a missing file, in its words (Windows' on Windows).
  EXPECT_EQ(missing.error(), system_error_text({2, std::system_category()}));
  EXPECT_TRUE(desktop.calls.empty());
}

// A program that records each argument it receives, NUL-terminated; reading
// them waits for it to run. On Linux a shell script that writes into a FIFO
// (read to its end: the script's end closes it); on Windows a copy of the
// tests' child program, whose mode for a first argument "https:..." writes
// their count and them into "args" beside it, read once the record is whole
// (the file can be there before the child has written it all).
class ArgumentRecorder {
 public:
  ArgumentRecorder() {
#ifdef _WIN32
    record_ = dir_ / "args";
    program_ = dir_ / "record-args.exe";
    fs::copy_file(ZELVIK_TEST_CHILD, program_);
#else
    record_ = dir_ / "args.fifo";
    // The FIFO has to exist before the program starts: the shell's redirection would otherwise
    // create an ordinary file.
    if (::mkfifo(record_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    program_ = dir_ / "record-args";
    // Quoting "$@" keeps each argument whole, blanks and all, and the NUL after each one is a
    // separator that no argument can contain.
    write_file(program_,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record_.string() + "'\n");
    fs::permissions(program_, fs::perms::owner_all);
#endif
  }
  const fs::path& program() const { return program_; }
  const fs::path& dir() const { return dir_.path(); }

  // The arguments of the one run, or nullopt when nothing ran within 60 s.
  std::optional<std::vector<std::string>> arguments() {
    std::string bytes = recorded_bytes();
    if (bytes.empty()) return std::nullopt;
    std::vector<std::string> args;
    // Each NUL closes one argument, so "a\0b\0" gives a and b, an empty argument survives as an
    // empty string, and a tail without its NUL is dropped.
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(bytes.substr(start, end - start));
    }
    return args;
  }

 private:
  std::string recorded_bytes() {
#ifdef _WIN32
    // The first line holds the count, and the NULs after it must match: a count of 2 followed by
    // one finished argument is still partial, so the wait goes on.
    const auto whole = [](const std::string& record) {
      const size_t line = record.find('\n');
      if (line == std::string::npos || line == 0) return false;
      const auto count = std::strtoul(record.substr(0, line).c_str(), nullptr, 10);
      return size_t(std::count(record.begin() + long(line), record.end(), '\0')) == count;
    };
    const auto record = test::read_when_complete(record_, whole, std::chrono::seconds(60));
    return record ? record->substr(record->find('\n') + 1) : std::string();
#else
    // Without O_NONBLOCK the open would wait for a writer with no time limit. The script in turn
    // waits in its own open until this reader is there, so nothing is lost when it starts first,
    // but whoever starts it must not wait for it to end.
    int fd = ::open(record_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The 60 s apply to each wait, not to the whole run, and a timeout leaves what was read so
      // far.
      if (::poll(&p, 1, 60000) <= 0) break;
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
#endif
  }

  TempDir dir_;
  fs::path record_;
  fs::path program_;
};

TEST(SpawnWithArg, HandsTheArgumentOverAsOneWordThatNoShellSees) {
  ArgumentRecorder recorder;
  const auto marker = recorder.dir() / "shell-ran";
  // Passed through a shell, this would run touch by way of $(), the backticks or the semicolon,
  // and the quotes, blanks and star would be changed or split.
  const std::string hostile = "https://h/?a=1&b=$(touch " + marker.string() + ")`touch " + marker.string() +
                              "`;touch " + marker.string() + " 'q' \"d\" *";
  ASSERT_TRUE(platform::spawn_with_arg(recorder.program(), hostile));
  EXPECT_EQ(recorder.arguments(), std::vector<std::string>{hostile});
  EXPECT_FALSE(fs::exists(marker));

  // A program that cannot be started must be reported to the caller, since the next browser is
  // tried only after a false.
  EXPECT_FALSE(platform::spawn_with_arg(recorder.dir() / "no-such-program", "x"));
}

TEST(OpenExternalLink, StartsAFoundBrowserWithTheNormalisedLinkAlone) {
  ArgumentRecorder recorder;
  DesktopSeams seams = system_desktop_seams();
  seams.open_with_default_handler = [](const std::string&) -> Status { return fail("none"); };
  // Every browser name this system asks for leads to the one recorder: tried once.
  seams.find_program = [&](std::string_view) -> std::optional<fs::path> { return recorder.program(); };
  ASSERT_TRUE(open_external_link(" https://zelvik.ru/a b;$(id)&x=1 ", seams).has_value());
  EXPECT_EQ(recorder.arguments(), std::vector<std::string>{"https://zelvik.ru/a%20b;$(id)&x=1"});
}

// The browsers looked for are this system's programs: a Windows launcher
// asks for no Linux command (nor a Linux one for a Windows program), and on
// Windows the last way, Explorer, is found where the system keeps it.
TEST(OpenExternalLink, LooksForThisSystemsBrowserPrograms) {
  std::vector<std::string> asked;
  DesktopSeams seams = system_desktop_seams();
  // A copy of the real lookup, taken before the wrapper replaces it; calling seams.find_program
  // from inside the wrapper would recurse without end.
  const auto find = seams.find_program;
  seams.find_program = [&](std::string_view name) {
    asked.emplace_back(name);
    return find(name);
  };
  const auto found = browser_candidates(seams);
  ASSERT_FALSE(asked.empty());
  for (const auto& name : asked) {
#ifdef _WIN32
    EXPECT_TRUE(name.ends_with(".exe")) << name;
#else
    EXPECT_FALSE(name.ends_with(".exe")) << name;
#endif
  }
#ifdef _WIN32
  EXPECT_EQ(asked.back(), "explorer.exe");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(ascii_lower(path_utf8(found.back().filename())), "explorer.exe");
#else
  EXPECT_EQ(asked.front(), "xdg-open") << "the desktop's own opener first";
#endif
}

// GLib reads the XDG folders once per process, and whatever else in the
// process uses GIO first (the proxy resolver of the shared client, say) fixes
// them: the handler is looked up in a fresh process that sees the test's
// folders from its start.
[[noreturn]] void open_with_the_chosen_handler() {
  // Lives outside the block because std::exit does not destroy local objects: the block has to end
  // first so that the recorder and the variables are cleaned up.
  bool opened_right = false;
  {
    ArgumentRecorder recorder;
    const auto data = recorder.dir() / "data";
    const auto config = recorder.dir() / "config";
    write_file(data / "applications/zelvik-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + recorder.program().string() +
                   " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
    write_file(config / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=zelvik-test-browser.desktop\n");
    // Both the home and the system folders point at the test's own, so no handler installed on the
    // machine can be picked.
    ScopedEnv xdg_data("XDG_DATA_HOME", data.string());
    ScopedEnv xdg_dirs("XDG_DATA_DIRS", data.string());
    ScopedEnv xdg_config("XDG_CONFIG_HOME", config.string());
    ScopedEnv xdg_config_dirs("XDG_CONFIG_DIRS", config.string());
    // GLib also looks for a mimeapps list named after the current desktop; without a value only
    // the plain one counts.
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);

    const std::string url = "https://zelvik.ru/a?b=1&c=$(id)";
    auto opened = platform::open_with_default_handler(url);
    if (!opened) std::fprintf(stderr, "%s\n", opened.error().c_str());
    // arguments() is reached only if the handler was started, so a failed start does not cost the
    // 60 s wait.
    opened_right = opened && recorder.arguments() == std::vector<std::string>{url};
  }
  std::exit(opened_right ? 0 : 1);
}

TEST(DefaultHandlerDeathTest, GioStartsTheHandlerTheUserChoseForTheScheme) {
  // The threadsafe style runs the test binary again for the child instead of only forking, which
  // gives GLib the fresh process it needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_with_the_chosen_handler(), testing::ExitedWithCode(0), "");
}

TEST(FileManager, FailsWithoutASessionBusInsteadOfHanging) {
  TempDir dir;
  // Nothing listens at this address, so connecting to the bus has to fail.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  auto shown = platform::show_in_file_manager(dir.path());
  EXPECT_FALSE(shown.has_value());
}

}  // namespace
}  // namespace zelvik
