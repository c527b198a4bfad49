#include "engine/game/launch/game_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <thread>

#include "engine/game/crash/log_scrub.hpp"
#include "engine/game/launch/log4j_lines.hpp"
#include "engine/game/launch/log_decode.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/os_pipe.hpp"

namespace zelvik {
namespace {

// The read end of a real pipe.
class PipeEnd : public OutputPipe {
 public:
  explicit PipeEnd(platform::FileHandle end) : end_(std::move(end)) {}
  size_t read_some(char* buffer, size_t capacity) override {
    const auto got = end_.read(std::span<char>(buffer, capacity));
    return got ? *got : 0;
  }

 private:
  platform::FileHandle end_;
};

// Runs a reader over a real pipe fed with `bytes`, and collects its lines.
struct Capture {
  test::TempDir dir;
  std::shared_ptr<LaunchLog> log = std::make_shared<LaunchLog>(dir / "launcher-latest.log");
  std::shared_ptr<OutputQueue> queue = std::make_shared<OutputQueue>();

  void run(const std::string& bytes) {
    auto pipe = test::make_os_pipe();
    std::thread reader(read_game_output, std::make_unique<PipeEnd>(std::move(pipe.read_end)), log, queue);
    EXPECT_FALSE(pipe.write_end.write_all(bytes));
    (void)pipe.write_end.close();
    reader.join();
  }
  std::vector<std::string> queued() const { return {queue->lines.begin(), queue->lines.end()}; }
  std::string logged() const { return test::read_file(dir / "launcher-latest.log"); }
};

TEST(GameOutput, CondensesLog4jEventsAndPassesPlainLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"plain line unchanged", "  <not log4j> & stuff\n", {"  <not log4j> & stuff"}},
      {"CRLF dropped", "hello\r\n", {"hello"}},
      {"three-line event",
       "<log4j:Event logger=\"x\" timestamp=\"1\" level=\"INFO\" thread=\"main\">\n"
       "  <log4j:Message><![CDATA[Loading 42 mods]]></log4j:Message>\n"
       "</log4j:Event>\n",
       {"[main/INFO]: Loading 42 mods"}},
      {"CDATA over three lines",
       "<log4j:Event level=\"WARN\" thread=\"Render "
       "thread\">\n<log4j:Message><![CDATA[first\nsecond\nthird]]>"
       "</log4j:Message>\n</log4j:Event>\n",
       {"[Render thread/WARN]: first", "second", "third"}},
      {"level only",
       "<log4j:Event level=\"ERROR\"><log4j:Message><![CDATA[x]]></log4j:Message>\n",
       {"[ERROR]: x"}},
      {"neither attribute", "<log4j:Event><![CDATA[x]]>\n", {"x"}},
      {"invalid UTF-8 read as windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2\n", {"Привет"}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"a message still open at the end is handed on",
       "<log4j:Event level=\"ERROR\" thread=\"main\"><log4j:Message><![CDATA[last words\n\tat Game.main\n",
       {"[main/ERROR]: last words", "\tat Game.main"}},
      {"an event starts though the last one never closed",
       "<log4j:Event level=\"WARN\" thread=\"a\"><log4j:Message><![CDATA[cut\n"
       "<log4j:Event level=\"INFO\" thread=\"b\"><log4j:Message><![CDATA[next]]></log4j:Message>\nplain\n",
       {"[a/WARN]: cut", "[b/INFO]: next", "plain"}},
  };
  for (const auto& c : cases) {
    Capture capture;
    capture.run(c.bytes);
    EXPECT_EQ(capture.queued(), c.lines) << c.name;
    std::string expected_log;
    for (const auto& line : c.lines) expected_log += line + "\n";
    EXPECT_EQ(capture.logged(), expected_log) << c.name;
    EXPECT_TRUE(capture.queue->finished.load());
  }
}

// Old game versions print the session token they were given; it must reach
// neither the launch log in the game folder nor the page.
TEST(GameOutput, TheSessionTokenIsHiddenFromTheLogAndThePage) {
  Capture capture;
  const std::string token = "session-5b8e1d4c9a7f";
  capture.log = std::make_shared<LaunchLog>(capture.dir / "launcher-latest.log", token);
  capture.run("Setting user: Steve\n(Session ID is token:" + token + ":5a1c0001)\n"
              "<log4j:Event level=\"INFO\" thread=\"main\"><log4j:Message><![CDATA[token " + token +
              " twice " + token + "]]></log4j:Message>\n</log4j:Event>\n");
  const std::vector<std::string> expected = {"Setting user: Steve", "(Session ID is token:<hidden>:5a1c0001)",
                                             "[main/INFO]: token <hidden> twice <hidden>"};
  EXPECT_EQ(capture.queued(), expected);
  EXPECT_EQ(capture.logged(), expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n");
}

TEST(GameOutput, QueueKeepsTheLastEightHundredLogKeepsAll) {
  Capture capture;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\n";
  capture.run(bytes);
  const auto queued = capture.queued();
  ASSERT_EQ(queued.size(), 800u);
  EXPECT_EQ(queued.front(), "line 200");
  EXPECT_EQ(queued.back(), "line 999");
  EXPECT_EQ(capture.logged(), bytes);
}

TEST(GameOutput, LineWithoutLineFeedIsCut) {
  Capture capture;
  // 10 MB of a two-byte character and no line feed: cut into pieces of at
  // most 64 KiB, never inside a character.
  std::string bytes;
  for (int i = 0; i < 5'000'000; ++i) bytes += "ж";
  bytes += "\nend\n";
  capture.run(bytes);
  std::string joined;
  size_t pieces = 0;
  for (const auto& line : capture.queued()) {
    if (line == "end") continue;
    EXPECT_LE(line.size(), kGameOutputLineLimit);
    EXPECT_EQ(line.substr(0, 2), "ж");
    joined += line;
    ++pieces;
  }
  EXPECT_GE(pieces, 150u);
  EXPECT_EQ(capture.queued().back(), "end");
  EXPECT_EQ(capture.logged().size(), bytes.size() + 153 - 1);  // one line feed per piece
}

// A line longer than the cut: the token, the home folder and the nick standing
// across the cut are never split, so the token is hidden and the others are
// still whole for the masks of what leaves the machine.
TEST(GameOutput, ACutNeverSplitsASecret) {
  const std::string token = "session-5b8e1d4c9a7f";
  const std::string home = "/home/ivan.petrov";
  const struct {
    const char* name;
    std::string printed;  // stands across the cut
    std::string whole;    // what one line holds in its place
  } cases[] = {
      {"the token", token, "<hidden>"},
      {"the home folder, the other slash", "\\home\\ivan.petrov\\x", "\\home\\ivan.petrov"},
      {"the nick in another case", "STEVE", "STEVE"},
  };
  for (const auto& c : cases) {
    for (size_t before : {size_t{1}, c.printed.size() / 2, c.printed.size() - 1}) {
      SCOPED_TRACE(std::string(c.name) + ", bytes before the cut: " + std::to_string(before));
      Capture capture;
      capture.log = std::make_shared<LaunchLog>(capture.dir / "launcher-latest.log", token,
                                                std::vector<std::string>{home, "Steve"});
      const std::string line =
          std::string(kGameOutputLineLimit - before, 'a') + c.printed + std::string(3 * kGameOutputReadSize, 'b');
      capture.run(line + "\nend\n");
      const auto lines = capture.queued();
      ASSERT_GE(lines.size(), 3u);
      std::string joined;
      bool whole = false;
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), kGameOutputLineLimit);
        whole = whole || lines[i].find(c.whole) != std::string::npos;
        joined += lines[i];
      }
      EXPECT_TRUE(whole);
      EXPECT_EQ(joined, hide_token_value(line, token));
    }
  }
}

// The line limit cut a message across its "]]>": the event's end tag hands
// the message on, and what follows reaches the log and the page.
TEST(GameOutput, AMessageWhoseEndWasCutOffLetsTheLaterLinesThrough) {
  Capture capture;
  const std::string open = "<log4j:Event level=\"INFO\" thread=\"main\"><log4j:Message><![CDATA[";
  const std::string filler(kGameOutputLineLimit - open.size() - 1, 'a');
  // The line goes on well past the limit, so it is cut before its end is read.
  const std::string rest = "]></log4j:Message>" + std::string(2 * kGameOutputReadSize, ' ');
  capture.run(open + filler + "]" + rest + "\n</log4j:Event>\n" +
              "<log4j:Event level=\"WARN\" thread=\"main\"><log4j:Message><![CDATA[next]]></log4j:Message>\n"
              "</log4j:Event>\nplain\n");
  const std::vector<std::string> expected = {"[main/INFO]: " + filler + "]", rest, "[main/WARN]: next",
                                             "plain"};
  EXPECT_EQ(capture.queued(), expected);
  EXPECT_EQ(capture.logged(),
            expected[0] + "\n" + expected[1] + "\n" + expected[2] + "\n" + expected[3] + "\n");
}

// A message whose "]]>" never comes is handed on once it passes a bound, and
// the lines after it go on as plain lines.
TEST(Log4jCondenser, AnOpenMessageIsHandedOnAtItsBounds) {
  struct Case {
    const char* name;
    size_t lines;      // message lines fed, none of them closing it
    size_t line_size;  // bytes per line
    size_t held;       // lines the bound lets in before the message is handed on
  };
  constexpr size_t kLong = 60 * 1024;
  const Case cases[] = {
      {"by lines", 2 * kOpenMessageLineLimit, 10, kOpenMessageLineLimit},
      // Each line takes its bytes and a line feed in the message.
      {"by bytes", 40, kLong, (kOpenMessageByteLimit + kLong) / (kLong + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = [&](size_t i) {
      std::string line = std::to_string(i);
      line.resize(c.line_size, '.');
      return line;
    };
    Log4jCondenser condenser;
    std::vector<std::string> out;
    std::optional<size_t> first_out_at;
    for (size_t i = 0; i < c.lines; ++i) {
      const std::string text =
          i == 0 ? "<log4j:Event level=\"INFO\" thread=\"main\"><log4j:Message><![CDATA[" + body(0) : body(i);
      for (auto& line : condenser.feed(text)) out.push_back(std::move(line));
      if (!out.empty() && !first_out_at) first_out_at = i + 1;
    }
    for (auto& line : condenser.feed("after")) out.push_back(std::move(line));
    EXPECT_EQ(first_out_at, c.held);
    ASSERT_EQ(out.size(), c.lines + 1) << "everything came out before the end of the stream";
    EXPECT_EQ(out[0], "[main/INFO]: " + body(0));
    for (size_t i = 1; i < c.lines; ++i) ASSERT_EQ(out[i], body(i)) << i;
    EXPECT_EQ(out.back(), "after");
    EXPECT_TRUE(condenser.finish().empty());
  }
}

TEST(GameOutput, BatcherSendsEverythingThenStops) {
  test::RecordingEventSink sink;
  auto queue = std::make_shared<OutputQueue>();
  queue->lines = {"a", "b\"c"};
  queue->finished = true;
  std::thread batcher([&] { batch_game_log(sink, queue, std::chrono::milliseconds(1)); });
  batcher.join();  // returns: the stream had finished
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "game-log");
  EXPECT_EQ(nlohmann::json::parse(events[0].second), nlohmann::json::array({"a", "b\"c"}));
}

TEST(GameOutput, NoLinesNoEvent) {
  test::RecordingEventSink sink;
  auto queue = std::make_shared<OutputQueue>();
  queue->finished = true;
  batch_game_log(sink, queue, std::chrono::milliseconds(1));
  EXPECT_TRUE(sink.events().empty());
}

TEST(LogText, DecodeAttributesAndPrefixedLines) {
  EXPECT_EQ(decode_log_bytes("\xEF\xBB\xBFok"), "\xEF\xBB\xBFok");
  EXPECT_EQ(decode_log_bytes(std::string("\xFF\xFEh\0i\0", 6)), "hi");
  EXPECT_EQ(decode_log_bytes(std::string("\xFE\xFF\0h\0i", 6)), "hi");
  EXPECT_EQ(decode_log_bytes("\xC3\x28"), "Г(");

  const std::string event = "<log4j:Event logger=\"x\" level=\"WARN\" thread=\"main\">";
  EXPECT_EQ(xml_attribute(event, "thread"), "main");
  EXPECT_EQ(xml_attribute(event, "level"), "WARN");
  EXPECT_EQ(xml_attribute(event, "missing"), "");
  EXPECT_EQ(xml_attribute("<a level=\"WARN>", "level"), "");
  EXPECT_EQ(xml_attribute("<a loglevel=\"X\">", "level"), "X");

  EXPECT_EQ(prefixed_lines("a\r\nb\n", "P"), (std::vector<std::string>{"Pa", "b"}));
  EXPECT_EQ(prefixed_lines("a\n\nb", ""), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(prefixed_lines("", "P").empty());
}

}  // namespace
}  // namespace zelvik
