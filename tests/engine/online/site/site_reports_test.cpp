/*
 * Checks what crash and launch reports send and when. A report first looks at the sendReports
 * setting; if it is on, the call hands a task to the `post` seam and returns, and the task posts
 * the envelope and, for a crash, passes the site's verdict to a callback. Most tests run that task
 * at once on the calling thread, so site and log can be read right after the call. The last one
 * uses the real worker pool with a held-back answer to show that the caller does not wait.
 */
#include "engine/online/site/site_reports.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <vector>

#include "engine/core/runtime/worker_pool.hpp"
#include "engine/core/settings/settings.hpp"
#include "support/answers/this_system.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_site.hpp"

namespace zelvik {
namespace {

using test::FakeSite;

TEST(LogTail, KeepsAtMostTheLastBytesFromACharacterBoundary) {
  // A text of exactly the limit comes back whole; with one byte more, the first byte goes.
  const std::string ascii(kCrashLogTailBytes, 'a');
  EXPECT_EQ(log_tail(ascii), ascii);
  EXPECT_EQ(log_tail("b" + ascii), ascii);
  // The cut would fall inside "я" (two bytes): the tail starts after it.
  const std::string cyrillic_first = "я" + std::string(kCrashLogTailBytes - 1, 'a');
  // The text is 2 + 40959 = 40961 bytes, one over the limit, so the cut lands on the second byte
  // of the letter. The tail moves on to the next character and is one byte short of 40960.
  EXPECT_EQ(log_tail(cyrillic_first).size(), 40959u);
  EXPECT_EQ(log_tail(cyrillic_first), std::string(kCrashLogTailBytes - 1, 'a'));
  // A whole letter at the cut is kept.
  const std::string letter_at_cut = "b" + std::string("я") + std::string(kCrashLogTailBytes - 2, 'a');
  // Here 1 + 2 + 40958 is again 40961, but the cut lands on the letter's first byte, so the tail
  // keeps the full 40960.
  EXPECT_EQ(log_tail(letter_at_cut).size(), 40960u);
  EXPECT_TRUE(log_tail(letter_at_cut).starts_with("я"));
}

TEST(ReportData, EveryKeyIsSetWithNullAndEmptyForMissingValues) {
  // A missing exit code becomes null, while a missing Java version becomes empty text, since a
  // known one is sent as text too ("17").
  EXPECT_EQ(crash_report_data(std::nullopt, "Игра закрылась", "tail", std::nullopt, "Debian").dump(),
            R"({"exit_code":null,"java":"","log_tail":"tail","os":"Debian","reason":"Игра закрылась"})");
  EXPECT_EQ(crash_report_data(-1073741819, "r", "t", 17u, "Debian").dump(),
            R"({"exit_code":-1073741819,"java":"17","log_tail":"t","os":"Debian","reason":"r"})");
  // The largest unsigned 64-bit value must come out digit for digit, neither negative nor rounded
  // as a floating-point number would be.
  EXPECT_EQ(launch_report_data(true, 18446744073709551615ull, "Debian").dump(),
            R"({"launch_ms":18446744073709551615,"os":"Debian","success":true})");
}

// Reports whose background task runs at once on the calling thread, with an
// os-release of the test's own and a limiter of their own.
struct InlineReports {
  std::vector<std::function<void()>> started;
  SitePostTimes times;
  // The seams hold the address of this object and of its `times`, so it must not be copied or
  // moved while they are in use.
  ReportSeams seams{
      .post =
          [this](std::function<void()> job) {
            // Kept as well as run, so a test can count how many tasks were started, or see that
            // there were none.
            started.push_back(job);
            job();
          },
      .os = {.os_release = [] { return std::optional<std::string>("PRETTY_NAME=\"Test OS 1\"\n"); }},
      .site = {.times = &times}};
};

TEST(Reports, SendNothingAndLogNothingWhenReportsAreOff) {
  test::IsolatedHome home;
  // Saved after IsolatedHome is set up, so that the setting lands in the test's home.
  ASSERT_TRUE(save_settings(Settings{.sendReports = false}));
  FakeSite site;
  InlineReports reports;
  EXPECT_FALSE(report_crash(
      1, "r", "tail", 17u, [](bool) { ADD_FAILURE() << "no verdict when nothing is sent"; }, reports.seams));
  report_launch(true, 1200, reports.seams);
  EXPECT_TRUE(reports.started.empty());
  EXPECT_EQ(site.post_count(), 0u);
  EXPECT_TRUE(test::updater_log_texts().empty());
}

TEST(Reports, PostTheirEnvelopesFromABackgroundTaskWhenReportsAreOn) {
  test::IsolatedHome home;
  FakeSite site;
  InlineReports reports;
  std::vector<bool> verdicts;
  // The log is five bytes over the limit, and the body below carries exactly kCrashLogTailBytes of
  // it: report_crash cuts the log itself.
  EXPECT_TRUE(report_crash(
      std::nullopt, "Не хватило памяти", std::string(kCrashLogTailBytes + 5, 'L'), std::nullopt,
      [&](bool accepted) { verdicts.push_back(accepted); }, reports.seams));
  report_launch(false, 3456, reports.seams);
  // One verdict for two reports: a launch report takes no callback.
  EXPECT_EQ(verdicts, std::vector<bool>{true});
  EXPECT_EQ(reports.started.size(), 2u);
  const auto bodies = site.posted_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(
      bodies[0],
      R"({"data":{"exit_code":null,"java":"","log_tail":")" + std::string(kCrashLogTailBytes, 'L') +
          test::as_on_this_system(R"(","os":"Test OS 1","reason":"Не хватило памяти"},"platform":"linux",)"
                                  R"("type":"crash_report","version":"1.0.6"})"));
  EXPECT_EQ(bodies[1],
            test::as_on_this_system(
                R"({"data":{"launch_ms":3456,"os":"Test OS 1","success":false},"platform":"linux",)"
                R"("type":"launch","version":"1.0.6"})"));
  EXPECT_EQ(test::updater_log_texts(), (std::vector<std::string>{"[сайт] отправлено crash_report (id 1)",
                                                                 "[сайт] отправлено launch (id 1)"}));
}

// The crash report's sender hears whether the site took it: a refusal, an
// error status and a post the limiter keeps back all count as not sent.
TEST(Reports, TheCrashReportTellsWhetherTheSiteAcceptedIt) {
  struct Case {
    const char* name;
    test::Reply answer;
    bool limiter_full;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"stored", {.status = 200, .body = R"({"ok":true,"id":5})"}, false, true},
      {"refused by the site", {.status = 200, .body = R"({"ok":false,"message":"нет"})"}, false, false},
      {"a server error", {.status = 500, .body = "{}"}, false, false},
      {"too many posts in a minute", {.status = 200, .body = R"({"id":1})"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedHome home;
    FakeSite site;
    site.answer_posts(c.answer);
    InlineReports reports;
    if (c.limiter_full) {
      // Uses up every place in the window, so the report's own post is held back although the site
      // would have accepted it.
      while (reports.times.admit()) {
      }
    }
    std::vector<bool> verdicts;
    // True in every case, even the refused ones: the return value tells that a task was started,
    // and only the callback tells how the post ended.
    EXPECT_TRUE(report_crash(
        1, "r", "tail", 17u, [&](bool accepted) { verdicts.push_back(accepted); }, reports.seams));
    EXPECT_EQ(verdicts, std::vector<bool>{c.accepted});
  }
}

TEST(Reports, ReturnAtOnceWhileTheirPostRunsOnTheWorkerPool) {
  test::IsolatedHome home;
  FakeSite site;
  // The fake site holds its answer until this gate opens, which keeps the post unfinished for as
  // long as the test needs.
  auto gate = site.server().make_gate();
  site.answer_posts({.status = 200, .body = R"({"id":3})", .pause_at = 0, .resume = gate});
  std::promise<void> finished;
  SitePostTimes times;
  const ReportSeams seams{.post =
                              [&](std::function<void()> job) {
                                // The promise is set after the job returns, so whoever waits for
                                // it finds the log line already written.
                                worker_pool().post([job = std::move(job), &finished] {
                                  job();
                                  finished.set_value();
                                });
                              },
                          .site = {.times = &times}};
  report_launch(true, 900, seams);  // the machine's own os-release
  // Back while the site still holds its answer: nothing is logged yet.
  EXPECT_TRUE(test::updater_log_texts().empty());
  // Must come before the wait, as the task can't finish while its answer is held.
  gate->open();
  finished.get_future().wait();
  EXPECT_EQ(test::updater_log_texts(), std::vector<std::string>{"[сайт] отправлено launch (id 3)"});
  const auto envelope = nlohmann::json::parse(site.posted_bodies().at(0));
  EXPECT_EQ(envelope["platform"], test::as_on_this_system("linux"));
  // Linux names its distribution; Windows sends its platform word.
  if (host_platform().os_name == kLinuxPlatform.os_name) {
    EXPECT_NE(envelope["data"]["os"], "windows");
  }
  EXPECT_FALSE(envelope["data"]["os"].get<std::string>().empty());
}

}  // namespace
}  // namespace zelvik
