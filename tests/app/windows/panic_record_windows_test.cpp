/*
 * Checks the record a failure leaves on disk under Windows: for an exception reported by hand, one
 * thrown inside a WebView2 event handler, and a process ended by a processor exception or a
 * thread's panic. Each of these tests takes an isolated home, lets the failure happen and reads
 * the text back through records(). The fatal cases need a process of their own, so the last test
 * starts this same executable again, filtered to the disabled test, and hands it the case and the
 * data folder in environment variables.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <WebView2.h>

#include <cstdlib>
#include <thread>

#include "app/panic_hook.hpp"
#include "app/panic_record.hpp"
#include "base/panic.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "platform/child_process.hpp"
#include "platform/known_folders.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/win32/com_handler.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// Kept out of line so that it has a stack frame of its own, which the first test looks for by
// name. That test also spells out where this throw stands in the source, so its expected text must
// follow when the throw moves.
[[gnu::noinline]] void load_the_profiles() { throw Panic("нет файла профиля"); }

// The records in the data folder's `crashes`, whole.
std::vector<std::string> records() {
  std::vector<std::string> found;
  std::error_code ignored;
  // With the error code passed, a missing folder gives an empty list instead of an exception, and
  // the callers' size check reports it.
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "crashes", ignored)) {
    EXPECT_TRUE(path_utf8(entry.path().filename()).starts_with("crash-")) << entry.path().string();
    found.push_back(test::read_file(entry.path()));
  }
  return found;
}

TEST(WindowsPanicRecord, NamesTheSystemThePlaceAndTheModuleRelativeFramesOfAPanic) {
  test::IsolatedHome home;
  PanicInfo info;
  try {
    load_the_profiles();
  } catch (...) {
    // The exception has to be taken inside the handler: std::current_exception() is null once the
    // catch block is left.
    info = panic_info(std::current_exception());
  }
  ASSERT_FALSE(write_panic_report("1.0.6", info).empty());
  const auto written = records();
  ASSERT_EQ(written.size(), 1u);
  const std::string& text = written[0];
  EXPECT_TRUE(text.starts_with("zelvik-launcher 1.0.6\nos: windows x86_64\nместо: ")) << text;
  EXPECT_NE(
      text.find("panic_record_windows_test.cpp:22\nсообщение: нет файла профиля\n\n#0 test_win32.exe+0x"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(" zelvik::(anonymous namespace)::load_the_profiles()+0x"), std::string::npos) << text;
}

// A window procedure or a web view handler answers an error and the program
// goes on; the exception leaves the panic record of its place.
TEST(WindowsPanicRecord, AnExceptionInAWebViewHandlerIsRecordedAndTheHandlerAnswersAnError) {
  test::IsolatedHome home;
  install_panic_hook("1.0.6");
  using Handler =
      ComHandler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                 ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
  auto* handler = new Handler([](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
    throw Panic("обработчик страницы упал");
  });
  // Called directly with null arguments, which the lambda never reads.
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), E_FAIL);
  handler->Release();
  const auto written = records();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("сообщение: обработчик страницы упал\n"), std::string::npos) << written[0];
}

// The program's part of the test below: runs only when started by it.
TEST(WindowsPanicChild, DISABLED_EndsAsItsCaseSays) {
  const char* data = std::getenv("ZELVIK_PANIC_CHILD_DATA");
  const char* kind = std::getenv("ZELVIK_PANIC_CHILD");
  // An ordinary run with disabled tests switched on lacks these variables and stops here, before
  // the deliberate crash.
  ASSERT_TRUE(data && kind);
  platform::set_known_folders_for_tests(platform::KnownFoldersForTests{utf8_path(data), utf8_path(data)});
  install_panic_hook("1.0.6");
  // The volatile keeps the compiler from dropping the write to null. In the other branch the
  // exception leaves the thread's function uncaught.
  if (std::string_view(kind) == "fault") {
    *static_cast<volatile int*>(nullptr) = 1;
  } else {
    std::thread([] { throw Panic("поток упал"); }).join();
  }
}

TEST(WindowsPanicRecord, AProcessorExceptionOrAThreadsPanicIsRecordedAndEndsTheProcess) {
  struct Case {
    const char* kind;
    int exit_code;
    const char* message;
  };
  // As a 32-bit int, 0xC0000005 is -1073741819.
  for (const Case& one : {Case{"fault", int(0xC0000005), "сообщение: исключение 0xc0000005\n"},
                          Case{"thread", 101, "сообщение: поток упал\n"}}) {
    SCOPED_TRACE(one.kind);
    // A fresh home for each case, so the second still finds exactly one record.
    test::IsolatedHome home;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto environment = platform::current_environment();
    environment.push_back(std::string("ZELVIK_PANIC_CHILD=") + one.kind);
    environment.push_back("ZELVIK_PANIC_CHILD_DATA=" + path_utf8(data_dir().parent_path()));
    auto child = platform::ChildProcess::spawn(
        {.program = self,
         .arguments = {"--gtest_filter=WindowsPanicChild.*", "--gtest_also_run_disabled_tests"},
         .out = platform::ChildOutput::pipe,
         .err = platform::ChildOutput::pipe,
         .environment = environment});
    ASSERT_TRUE(child) << "could not start the child: " << child.error().message();
    auto ended = platform::run_to_end(*child, std::chrono::seconds(60));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exit_code, one.exit_code) << ended->err;
    EXPECT_NE(ended->err.find("zelvik-launcher: паника в потоке"), std::string::npos) << ended->err;
    const auto written = records();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("zelvik-launcher 1.0.6\nos: windows x86_64\n")) << written[0];
    EXPECT_NE(written[0].find(one.message), std::string::npos) << written[0];
    EXPECT_NE(written[0].find("\n\n#0 "), std::string::npos) << written[0];
  }
}

}  // namespace
}  // namespace zelvik
