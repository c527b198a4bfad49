/*
 * Carries one output stream of the game from its pipe to the launch log and to the page. The
 * reader thread splits the raw bytes at line feeds or at the length limit, decodes and condenses
 * each piece, hides the token, writes the log and queues the lines; the batcher thread empties
 * that queue into one event per interval. The two share the mutex-guarded queue and its finished
 * flag, which the reader sets after its last line. The pipe is released between the final log
 * write and that flag.
 */
#include "engine/game/launch/game_output.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "engine/core/fs/io_error.hpp"
#include "engine/game/crash/log_scrub.hpp"
#include "engine/game/launch/log4j_lines.hpp"
#include "engine/game/launch/log_decode.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"

namespace zelvik {
namespace {

// Where a cut of an over-long line may fall: never inside a UTF-8 character,
// so the cut piece still decodes as UTF-8.
size_t cut_point(std::string_view bytes, size_t limit) {
  // The byte at `limit` itself is read, so `bytes` must be longer than `limit`. Three steps back
  // are enough because a UTF-8 character has at most three continuation bytes: a cut before the
  // last byte of a four-byte character moves back by three, onto its lead byte.
  size_t at = limit;
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; ++back)
    --at;
  return at > 0 ? at : limit;
}

// Writes the lines to the launch log and queues them for the page.
void pass_on(std::vector<std::string> lines, LaunchLog& log, OutputQueue& queue) {
  if (lines.empty()) return;
  for (auto& line : lines) line = log.hide_token(std::move(line));
  // Written before the queue takes the lines, because the loop below moves their text out.
  log.write_lines(lines);
  {
    std::lock_guard lock(queue.mutex);
    for (auto& line : lines) {
      if (queue.lines.size() >= kOutputQueueLimit) queue.lines.pop_front();
      queue.lines.push_back(std::move(line));
    }
  }
  queue.changed.notify_one();
}

void deliver(std::string_view raw, Log4jCondenser& condenser, LaunchLog& log, OutputQueue& queue) {
  std::string text = decode_log_bytes(raw);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  pass_on(condenser.feed(text), log, queue);
}

}  // namespace

LaunchLog::LaunchLog(const std::filesystem::path& path, std::string session_token,
                     std::vector<std::string> kept_whole)
    : session_token_(std::move(session_token)),
      kept_whole_(std::move(kept_whole)) {
  if (auto opened = platform::FileHandle::create(path)) file_ = std::move(*opened);
  if (!session_token_.empty()) kept_whole_.push_back(session_token_);
  // A cut falls between two bytes, so a text of one byte can never be split and needs no guarding.
  std::erase_if(kept_whole_, [](const std::string& text) { return text.size() < 2; });
}

size_t LaunchLog::longest_kept() const {
  size_t longest = 0;
  for (const auto& text : kept_whole_) longest = std::max(longest, text.size());
  return longest;
}

size_t LaunchLog::cut_before_secrets(std::string_view bytes, size_t at) const {
  auto same = [](char a, char b) {
    if ((a == '/' || a == '\\') && (b == '/' || b == '\\')) return true;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  auto occurs_at = [&](size_t start, std::string_view text) {
    if (start + text.size() > bytes.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!same(bytes[start + i], text[i])) return false;
    }
    return true;
  };
  // Each move goes back to where a split text starts; what then straddles the
  // new place is looked at again.
  bool moved = true;
  // Ends because each move makes `at` strictly smaller; at 0 there is nothing left to split.
  while (moved && at > 0) {
    moved = false;
    for (const auto& text : kept_whole_) {
      // Tries just the starts whose text would straddle the cut. For a text of 10 bytes and a cut
      // at 100 these are 91 to 99: one starting at 90 ends exactly at the cut, and one starting at
      // 100 lies wholly after it.
      for (size_t start = at >= text.size() ? at - text.size() + 1 : 0; start < at; ++start) {
        if (occurs_at(start, text)) {
          at = start;
          moved = true;
          break;
        }
      }
    }
  }
  return at;
}

std::string LaunchLog::hide_token(std::string line) const {
  return hide_token_value(std::move(line), session_token_);
}

void LaunchLog::write_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  std::lock_guard lock(mutex_);
  if (file_.is_open()) (void)file_.write_all(text);
}

std::vector<std::string> texts_masked_later(const std::string& player_name) {
  std::vector<std::string> texts{player_name};
  if (const auto home = platform::user_profile_dir()) {
    std::string text = path_text(*home);
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    texts.push_back(std::move(text));
  }
  return texts;
}

void read_game_output(std::unique_ptr<OutputPipe> pipe, std::shared_ptr<LaunchLog> log,
                      std::shared_ptr<OutputQueue> queue) {
  Log4jCondenser condenser;
  std::string pending;
  char buffer[kGameOutputReadSize];
  while (true) {
    const size_t got = pipe->read_some(buffer, sizeof buffer);
    if (got == 0) break;
    pending.append(buffer, got);
    size_t start = 0;
    while (true) {
      const auto feed = pending.find('\n', start);
      if (feed != std::string::npos) {
        deliver(std::string_view(pending).substr(start, feed + 1 - start), condenser, *log, *queue);
        start = feed + 1;
        continue;
      }
      // Cut only with the bytes after the cut at hand that show whether it
      // would split a secret.
      if (pending.size() - start <= kGameOutputLineLimit + log->longest_kept()) break;
      const auto piece = std::string_view(pending).substr(start);
      size_t cut = log->cut_before_secrets(piece, kGameOutputLineLimit);
      // A cut of 0 would deliver nothing and leave `start` where it is, so the loop would never
      // get past this piece.
      if (cut == 0) cut = kGameOutputLineLimit;  // a secret cannot be that long
      cut = cut_point(piece, cut);
      deliver(piece.substr(0, cut), condenser, *log, *queue);
      start += cut;
    }
    // Erased once per read, after every view into `pending` has been delivered; what stays is the
    // unfinished line that the next read continues.
    pending.erase(0, start);
  }
  if (!pending.empty()) deliver(pending, condenser, *log, *queue);
  // A game that died mid-event leaves its last message open: its last words
  // matter most.
  pass_on(condenser.finish(), *log, *queue);
  pipe.reset();
  {
    // The flag is atomic, yet it is set under the mutex: otherwise the batcher could find its wait
    // condition false, miss the notification sent before it sleeps, and wait forever.
    std::lock_guard lock(queue->mutex);
    queue->finished.store(true);
  }
  queue->changed.notify_one();
}

void batch_game_log(EventSink& sink, std::shared_ptr<OutputQueue> queue, std::chrono::milliseconds interval) {
  while (true) {
    {
      std::unique_lock lock(queue->mutex);
      queue->changed.wait(lock, [&] { return !queue->lines.empty() || queue->finished.load(); });
    }
    // Sleeps without the lock, so the reader can go on queueing lines into this batch.
    std::this_thread::sleep_for(interval);
    // Read before the queue is emptied. The reader sets the flag after its last line, so true here
    // means the swap below takes everything; read after the swap, it could end the loop with lines
    // still queued.
    const bool finished = queue->finished.load();
    std::deque<std::string> taken;
    {
      std::lock_guard lock(queue->mutex);
      taken.swap(queue->lines);
    }
    if (!taken.empty()) {
      nlohmann::json batch = nlohmann::json::array();
      for (auto& line : taken) batch.push_back(std::move(line));
      // Plain dump() throws on invalid UTF-8, and an exception leaving this thread would end the
      // process; the replace handler substitutes the bad bytes.
      sink.emit("game-log", batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    if (finished) return;
  }
}

void spawn_output_threads(std::unique_ptr<OutputPipe> pipe, std::shared_ptr<LaunchLog> log, EventSink& sink) {
  auto queue = std::make_shared<OutputQueue>();
  // Copied here and moved into the reader below, so the queue lives until the later of the two
  // threads ends.
  std::thread(batch_game_log, std::ref(sink), queue, kGameLogBatchInterval).detach();
  std::thread(read_game_output, std::move(pipe), std::move(log), std::move(queue)).detach();
}

void delete_file_later(std::filesystem::path path) {
  std::thread([path = std::move(path)] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    (void)platform::remove_file(path);
  }).detach();
}

}  // namespace zelvik
