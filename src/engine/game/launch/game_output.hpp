#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/runtime/event_sink.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// The page sees at most this many queued lines per stream; older ones are
// dropped from its stream (the launch log keeps every line).
inline constexpr size_t kOutputQueueLimit = 800;
inline constexpr std::chrono::milliseconds kGameLogBatchInterval{120};
// A line without a line feed is cut here and goes on as the next line, so a
// game that prints without line breaks cannot grow the launcher's memory.
inline constexpr size_t kGameOutputLineLimit = 64 * 1024;
inline constexpr size_t kGameOutputReadSize = 8192;

// One output pipe of the game, owned by its reader; closing happens on destruction.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Reads what is there (waiting for at least one byte); 0 at the end of the
  // pipe or on a read error. An interrupted read is repeated by the pipe.
  virtual size_t read_some(char* buffer, size_t capacity) = 0;
};

// `logs/launcher-latest.log` of the profile, shared by both readers of a game:
// each line is written whole under the mutex. The game was handed the session
// token on its command line and some versions print it; the log file lies in
// the game folder and the lines also reach the page, so the token is hidden
// from every line before it goes anywhere.
class LaunchLog {
 public:
  // Opens (truncating) the file; a file that cannot be opened takes no lines.
  // `kept_whole` are texts masked later in what leaves the machine (the home
  // folder, the nick): like the token, a cut of an over-long line never
  // splits them, or neither piece would be found.
  explicit LaunchLog(const std::filesystem::path& path, std::string session_token = {},
                     std::vector<std::string> kept_whole = {});
  // The line with the session token hidden.
  std::string hide_token(std::string line) const;
  void write_lines(const std::vector<std::string>& lines);
  // Where a cut of `bytes` at `at` may fall instead: moved back to the start
  // of the token or of a kept text (any letter case, either slash) the cut
  // would split. Bytes up to `at + longest_kept()` must be there to see one.
  size_t cut_before_secrets(std::string_view bytes, size_t at) const;
  size_t longest_kept() const;

 private:
  std::string session_token_;
  std::vector<std::string> kept_whole_;
  std::mutex mutex_;
  platform::FileHandle file_;
};

// What the crash report masks besides the token, for LaunchLog's `kept_whole`:
// the nick and the user's home folder (without its closing slash).
std::vector<std::string> texts_masked_later(const std::string& player_name);

// What the reader and the batcher of one stream share.
struct OutputQueue {
  std::mutex mutex;
  std::condition_variable changed;  // a line was queued, or the stream finished
  std::deque<std::string> lines;
  std::atomic<bool> finished{false};
};

// The reader of one stream: lines decoded, condensed, written to the launch
// log and queued; sets `finished` when the pipe ends.
void read_game_output(std::unique_ptr<OutputPipe> pipe, std::shared_ptr<LaunchLog> log,
                      std::shared_ptr<OutputQueue> queue);

// The batcher of one stream: the lines queued in the 120 ms from the first of
// them as one "game-log" event; it sleeps while no line comes (a quiet game
// costs nothing), and ends after the cycle that began with the stream
// finished.
void batch_game_log(EventSink& sink, std::shared_ptr<OutputQueue> queue,
                    std::chrono::milliseconds interval = kGameLogBatchInterval);

// Starts the batcher, then the reader, of one stream; both end on their own.
// `sink` must live as long as the process (the application's).
void spawn_output_threads(std::unique_ptr<OutputPipe> pipe, std::shared_ptr<LaunchLog> log, EventSink& sink);

// Removes the file 10 s from now on a thread of its own, ignoring errors.
void delete_file_later(std::filesystem::path path);

}  // namespace zelvik
