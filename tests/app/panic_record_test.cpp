/*
 * Checks the record left behind by a panic, from its text up to a whole process going down. The
 * first tests call panic_info, panic_record_text and write_panic_report directly. The later ones
 * run a body in a forked child with the panic hook installed, then judge it from the parent by its
 * wait status and the single file left in the crashes folder. Tests that write records create
 * their IsolatedHome first, so the forked child inherits it.
 */
#include "app/panic_record.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "app/panic_hook.hpp"
#include "base/panic.hpp"
#include "commands/dispatcher.hpp"
#include "engine/core/fs/folders.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// With the error_code overload a missing crashes folder gives an empty set instead of an
// exception, so a test fails on its count.
std::set<std::string> records() {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "crashes", error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(PanicRecord, NamesThePlaceAndTheMessageOfAPanic) {
  // The expected place is the line that constructs the Panic, so that statement must stay directly
  // below this one.
  const int line = __LINE__ + 1;
  const PanicInfo info = panic_info(std::make_exception_ptr(Panic("нет файла профиля")));
  EXPECT_EQ(info.message, "нет файла профиля");
  EXPECT_EQ(info.location, std::string(__FILE__) + ":" + std::to_string(line));
  EXPECT_NE(info.backtrace, "");

  const std::string text = panic_record_text("1.0.6", info);
  EXPECT_TRUE(text.starts_with("zelvik-launcher 1.0.6\nos: linux x86_64\nместо: " + info.location +
                               "\nсообщение: нет файла профиля\n\n"))
      << text;
  EXPECT_TRUE(text.ends_with(info.backtrace));
}

TEST(PanicRecord, PayloadsThatAreNoTextGetTheFixedMessage) {
  EXPECT_EQ(panic_info(std::make_exception_ptr(std::runtime_error("сбой"))).message, "сбой");
  EXPECT_EQ(panic_info(std::make_exception_ptr(std::string("текст"))).message, "текст");
  // An int carries no text and a null exception_ptr holds no exception, so both fall back to the
  // same message.
  EXPECT_EQ(panic_info(std::make_exception_ptr(42)).message, "паника без сообщения");
  EXPECT_EQ(panic_info(nullptr).message, "паника без сообщения");
}

TEST(PanicRecord, TwoPanicsInOneSecondLeaveTwoRecords) {
  test::IsolatedHome home;
  const PanicInfo info{"первая", "a.cpp:1", ""};
  // These calls run back to back and normally share a second, so a name built from seconds alone
  // would collide.
  const auto first = write_panic_report("1.0.6", info);
  const auto second = write_panic_report("1.0.6", {"вторая", "b.cpp:2", ""});
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(records().size(), 2u);
  EXPECT_NE(test::read_file(first).find("сообщение: первая"), std::string::npos);
  EXPECT_NE(test::read_file(second).find("сообщение: вторая"), std::string::npos);
  EXPECT_TRUE(first.filename().string().starts_with("crash-"));
}

TEST(PanicRecord, AnUnwritableCrashFolderIsHarmless) {
  test::IsolatedHome home;
  std::filesystem::create_directories(data_dir());
  // A regular file holding the folder's name blocks its creation even for root, which permission
  // bits would not.
  test::write_file(data_dir() / "crashes", "a file where the folder should be");
  EXPECT_TRUE(write_panic_report("1.0.6", {"x", "a.cpp:1", ""}).empty());
}

// Each case runs in a child process, which the hook ends.
int run_child(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // Installed after the fork, so the test process keeps its own handlers.
    install_panic_hook("1.0.6");
    body();
    // Reached only if the body returns. _exit skips the exit handlers and stdio buffers copied
    // from the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(PanicRecord, AFatalSignalIsRecordedAndStillEndsTheProcess) {
  test::IsolatedHome home;
  const int status = run_child([] { raise(SIGSEGV); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto names = records();
  ASSERT_EQ(names.size(), 1u);
  const std::string text = test::read_file(data_dir() / "crashes" / *names.begin());
  EXPECT_TRUE(text.starts_with(
      "zelvik-launcher 1.0.6\nos: linux x86_64\nместо: неизвестно:0\nсообщение: сигнал 11 (SIGSEGV)\n\n"))
      << text;
}

TEST(PanicRecord, AnExceptionLeavingAThreadIsRecordedAndEndsWith101) {
  test::IsolatedHome home;
  // An exception leaving a thread's function calls std::terminate, so join never returns and the
  // child cannot reach _exit(0).
  const int status = run_child([] { std::thread([] { throw Panic("поток упал"); }).join(); });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  const auto names = records();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(test::read_file(data_dir() / "crashes" / *names.begin()).find("сообщение: поток упал\n"),
            std::string::npos);
}

TEST(PanicRecord, APanicInACommandIsRecordedAndAnsweredAndTheProcessGoesOn) {
  test::IsolatedHome home;
  const int status = run_child([] {
    command_dispatcher().set_body("running_games",
                                  [](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
                                    throw Panic("команда упала");
                                  });
    struct Reply : Responder {
      std::optional<std::string> error;
      void resolve(std::string) override {}
      void reject(std::string text) override { error = std::move(text); }
    };
    auto reply = std::make_shared<Reply>();
    // A sync command: answered before invoke returns.
    command_dispatcher().invoke({"running_games", nlohmann::json::object(), reply, nullptr});
    // A failed EXPECT in the child would not reach the parent, so the exit code carries the
    // verdict: 7 for the expected text, 8 for another or no answer.
    _exit(reply->error == "Внутренняя ошибка лаунчера." ? 7 : 8);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  const auto names = records();
  ASSERT_EQ(names.size(), 1u);
  // The caller got only the general error text; the panic's own message is in the record.
  EXPECT_NE(test::read_file(data_dir() / "crashes" / *names.begin()).find("сообщение: команда упала\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvik
