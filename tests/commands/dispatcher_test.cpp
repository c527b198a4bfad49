/*
 * Checks how Dispatcher turns a command name and JSON arguments into a single answer. invoke
 * returns whether the command is handled at all; a handled call is then answered through its
 * responder, which records into an Answer. Sync bodies run inside invoke, while async ones go to
 * the runner passed to the constructor, here either a queue the test empties by hand or a lambda
 * that runs the job at once. Bodies have to be registered before invoke, either with set_body or
 * with register_command_bodies.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "base/panic.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "support/answers/command_answer.hpp"
#include "support/answers/recording_event_sink.hpp"

namespace zelvik {
namespace {

using nlohmann::json;

using Answer = test::CommandAnswer;
using test::RecordingResponder;

// A dispatcher whose async tasks wait in a queue until the test runs them,
// with a body for every command that echoes its decoded arguments.
struct Fixture {
  // The runner below captures this and pushes into the queue, so the queue is declared before the
  // dispatcher and outlives it. For the same reason a Fixture must stay where it was built.
  std::vector<std::function<void()>> queued;
  Dispatcher dispatcher{[this](std::function<void()> job) { queued.push_back(std::move(job)); }};
  test::RecordingEventSink sink;

  Fixture() {
    for (const auto& spec : command_table()) {
      dispatcher.set_body(spec.name,
                          [](const CommandArgs& args, EventSink&) -> Result<nlohmann::ordered_json> {
                            // The decoded arguments become a JSON array in the command's own
                            // order, so a login without an otp echoes as ["a","b",null].
                            return nlohmann::ordered_json(json(args));
                          });
    }
  }

  // The responder writes into the caller's answer when the job runs, which for an async command is
  // after this returns, so the answer must live until the queue has been run.
  bool call(std::string name, json args, Answer& answer) {
    return dispatcher.invoke(
        {std::move(name), std::move(args), std::make_shared<RecordingResponder>(answer), &sink});
  }
};

// The set drops duplicates, so its size of 35 proves the names unique; 13 of them sync leaves 22
// async. Adding or removing a command means changing these numbers.
TEST(CommandTable, HasThirteenSyncAndTwentyTwoAsyncCommandsWithUniqueNames) {
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& spec : command_table()) {
    names.insert(spec.name);
    // The comparison adds 1 for a sync command and 0 for an async one.
    sync += spec.mode == RunMode::Sync;
    EXPECT_GE(spec.name.size(), 4u);
    EXPECT_LE(spec.name.size(), 19u);
  }
  EXPECT_EQ(names.size(), 35u);
  EXPECT_EQ(sync, 13);
}

TEST(Dispatcher, SyncCommandsAnswerAtOnceAndAsyncOnesInTheirTask) {
  Fixture f;
  Answer now, later;
  ASSERT_TRUE(f.call("open_logs", {{"launcher", true}}, now));
  EXPECT_EQ(now.value, "[true]");
  // The key "x" is not an argument of this command and is ignored, so only modsOnly comes back.
  ASSERT_TRUE(f.call("verify_files", {{"modsOnly", false}, {"x", 1}}, later));
  // invoke has already returned true here: accepting an async call and answering it are separate
  // steps.
  EXPECT_EQ(later.count, 0);
  ASSERT_EQ(f.queued.size(), 1u);
  f.queued.front()();
  EXPECT_EQ(later.value, "[false]");
  EXPECT_EQ(later.count, 1);
}

TEST(Dispatcher, NamesAreComparedExactly) {
  Fixture f;
  // Each name misses "play" by case, by a blank or by a letter, or is unknown or empty. The caller
  // learns of this from the false result alone, since the responder is left untouched.
  for (const char* name : {"Play", "play ", " play", "pla", "no_such_command", ""}) {
    Answer answer;
    EXPECT_FALSE(f.call(name, json::object(), answer)) << name;
    EXPECT_EQ(answer.count, 0);
  }
}

// No body is set here, so even the name of a real command gives false and leaves the responder
// unused.
TEST(Dispatcher, CommandWithoutBodyIsNotHandled) {
  Dispatcher dispatcher([](std::function<void()> job) { job(); });
  Answer answer;
  EXPECT_FALSE(
      dispatcher.invoke({"play", json::object(), std::make_shared<RecordingResponder>(answer), nullptr}));
  EXPECT_EQ(answer.count, 0);
}

struct ArgCase {
  const char* command;
  // A braced list of pairs that start with a string becomes a JSON object, so {{"x", 1}} reads as
  // {"x":1}.
  json args;
  const char* expected;  // the value echoed, or the rejection text
  bool rejected;
};

TEST(Dispatcher, DecodesArgumentsOrRejectsWithTheirText) {
  // Leaving out an argument and passing null are told apart. An otp may be missing or null and
  // decodes to null either way, body may be null but has to be present, and login may be neither.
  // An account number decodes to the same unsigned value from a number or from digits. For
  // settings an array gets through decoding while a string does not.
  const ArgCase cases[] = {
      {"open_logs", json::object(),
       "invalid args `launcher` for command `open_logs`: command open_logs missing required key launcher",
       true},
      {"open_logs",
       {{"launcher", "true"}},
       "invalid args `launcher` for command `open_logs`: invalid type: string \"true\", expected a boolean",
       true},
      {"verify_files",
       {{"x", 1}},
       "invalid args `modsOnly` for command `verify_files`: command verify_files missing required key "
       "modsOnly",
       true},
      {"zelvik_login", {{"login", "a"}, {"password", "b"}}, R"(["a","b",null])", false},
      {"zelvik_login", {{"login", "a"}, {"password", "b"}, {"otp", nullptr}}, R"(["a","b",null])", false},
      {"zelvik_login",
       {{"login", "a"}, {"password", "b"}, {"otp", 5}},
       "invalid args `otp` for command `zelvik_login`: invalid type: integer `5`, expected a string",
       true},
      {"zelvik_login",
       {{"login", nullptr}, {"password", "b"}},
       "invalid args `login` for command `zelvik_login`: invalid type: null, expected a string",
       true},
      {"admin_rename",
       {{"zelvikId", 1.5}, {"newNick", "n"}, {"reason", "r"}},
       "invalid args `zelvikId` for command `admin_rename`: invalid type: floating point `1.5`, expected u64",
       true},
      {"admin_rename",
       {{"zelvikId", 18446744073709551615ULL}, {"newNick", "n"}, {"reason", "r"}},
       R"([18446744073709551615,"n","r"])",
       false},
      {"admin_rename",
       {{"zelvikId", "18446744073709551615"}, {"newNick", "n"}, {"reason", "r"}},
       R"([18446744073709551615,"n","r"])",
       false},
      {"admin_rename",
       {{"zelvikId", -7}, {"newNick", "n"}, {"reason", "r"}},
       "invalid args `zelvikId` for command `admin_rename`: invalid value: integer `-7`, expected u64",
       true},
      {"announcements", json::object(), "[null]", false},
      {"announcements",
       {{"refresh", "yes"}},
       "invalid args `refresh` for command `announcements`: invalid type: string \"yes\", expected a boolean",
       true},
      {"security_call",
       {{"path", "/zelvik/security"}, {"body", nullptr}},
       R"(["/zelvik/security",null])",
       false},
      {"security_call",
       {{"path", "/zelvik/security"}},
       "invalid args `body` for command `security_call`: command security_call missing required key body",
       true},
      {"set_settings", {{"settings", json::array()}}, "[[]]", false},
      {"set_settings",
       {{"settings", "x"}},
       "invalid args `settings` for command `set_settings`: invalid type: string \"x\", expected struct "
       "Settings",
       true},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps the queue to this case's job alone.
    Fixture f;
    Answer answer;
    ASSERT_TRUE(f.call(c.command, c.args, answer)) << c.command;
    // The queue is empty for a sync command, so the loop suits both kinds.
    for (auto& job : f.queued) job();
    // An answer has to arrive exactly once, for a rejection as well as for a value; stopping here
    // also keeps the checks below from reading an answer that never came.
    ASSERT_EQ(answer.count, 1) << c.command;
    if (c.rejected) {
      EXPECT_EQ(answer.error, c.expected) << c.args;
    } else {
      EXPECT_EQ(answer.value, c.expected) << c.args;
    }
  }
}

TEST(Dispatcher, BodyFailureAndThrowRejectWithText) {
  // With this runner an async job finishes inside invoke, so both answers are complete as soon as
  // the calls return.
  Dispatcher dispatcher([](std::function<void()> job) { job(); });
  dispatcher.set_body("stop_game", [](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
    return fail("Запущенной игры нет");
  });
  dispatcher.set_body("running_games", [](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
    throw std::runtime_error("boom");
  });
  Answer failed, thrown;
  ASSERT_TRUE(dispatcher.invoke(
      {"stop_game", json::object(), std::make_shared<RecordingResponder>(failed), nullptr}));
  ASSERT_TRUE(dispatcher.invoke(
      {"running_games", json::object(), std::make_shared<RecordingResponder>(thrown), nullptr}));
  EXPECT_EQ(failed.error, "Запущенной игры нет");
  EXPECT_EQ(thrown.count, 1);
  // Only the presence of an error is required: how an ordinary exception is worded for the page is
  // left open, unlike the text of fail.
  EXPECT_TRUE(thrown.error.has_value());
}

// A panic in a body reaches the panic handler (which leaves the crash record)
// and the call is still answered, once, as a failure; in a sync command and
// in an async one alike.
TEST(Dispatcher, APanicInABodyReachesThePanicHandlerAndIsAnsweredAsAFailure) {
  for (const char* command : {"app_version", "play"}) {
    SCOPED_TRACE(command);
    Dispatcher dispatcher([](std::function<void()> job) { job(); });
    dispatcher.set_body(command, [](const CommandArgs&, EventSink&) -> Result<nlohmann::ordered_json> {
      throw Panic("тело упало");
    });
    std::vector<std::string> seen;
    dispatcher.set_panic_handler([&](std::exception_ptr error) {
      // An exception_ptr can only be examined by throwing it again. The handler catches Panic
      // alone, so this also checks that the type survives the trip from the body.
      try {
        std::rethrow_exception(error);
      } catch (const Panic& panic) {
        seen.push_back(panic.what());
      }
    });
    Answer answer;
    ASSERT_TRUE(
        dispatcher.invoke({command, json::object(), std::make_shared<RecordingResponder>(answer), nullptr}));
    // One entry means the handler ran once and received the body's own text.
    EXPECT_EQ(seen, std::vector<std::string>{"тело упало"});
    EXPECT_EQ(answer.count, 1);
    // The page gets a general text; the panic's own words go to the handler only.
    EXPECT_EQ(answer.error, "Внутренняя ошибка лаунчера.");

    // A handler that fails itself changes nothing in the answer.
    dispatcher.set_panic_handler([](std::exception_ptr) { throw std::runtime_error("no disk"); });
    Answer again;
    ASSERT_TRUE(
        dispatcher.invoke({command, json::object(), std::make_shared<RecordingResponder>(again), nullptr}));
    EXPECT_EQ(again.count, 1);
    EXPECT_EQ(again.error, "Внутренняя ошибка лаунчера.");
  }
}

TEST(CommandBodies, AppVersionAndCancelLaunch) {
  Dispatcher dispatcher([](std::function<void()> job) { job(); });
  register_command_bodies(dispatcher);
  Answer version, cancel;
  // The flag is shared by the whole process. It is cleared first so that a true left from earlier
  // cannot satisfy the check below, and cleared again at the end so that later tests do not start
  // out cancelled.
  launch_cancel_flag = false;
  ASSERT_TRUE(dispatcher.invoke(
      {"app_version", json::object(), std::make_shared<RecordingResponder>(version), nullptr}));
  ASSERT_TRUE(dispatcher.invoke(
      {"cancel_launch", json::object(), std::make_shared<RecordingResponder>(cancel), nullptr}));
  // A value is recorded as JSON text, hence the inner quotes. The literal has to change together
  // with the version the command reports.
  EXPECT_EQ(version.value, "\"1.0.6\"");
  EXPECT_EQ(cancel.value, "null");
  EXPECT_TRUE(launch_cancel_flag.load());
  launch_cancel_flag = false;
}

}  // namespace
}  // namespace zelvik
