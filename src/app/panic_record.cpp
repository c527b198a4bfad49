/*
 * Turns an escaped exception into a crash record on disk and a note on standard error.
 * record_panic runs the whole path: the exception is read into a PanicInfo, which is then laid out
 * as text in a new file and printed in short form. A record that cannot be written is passed over,
 * so the note still follows.
 */
#include "app/panic_record.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "base/panic.hpp"
#include "base/target_platform.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "platform/file_handle.hpp"
#include "platform/stack_trace.hpp"

namespace zelvik {
namespace {

#if defined(__x86_64__)
constexpr const char* kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArchitecture = "aarch64";
#else
constexpr const char* kArchitecture = "unknown";
#endif

std::string current_backtrace() {
  std::array<void*, 64> frames{};
  return platform::describe_frames(frames.data(), platform::capture_stack(frames.data(), frames.size()));
}

uint64_t seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0, not the huge value a negative count would become when
  // unsigned.
  return seconds > 0 ? uint64_t(seconds) : 0;
}

}  // namespace

// The first record of second 1700000000 is crash-1700000000.log, the next crash-1700000000-1.log.
// The fatal-signal handler builds the same names by hand, so both must change together.
std::string record_file_name(uint64_t seconds, uint64_t n) {
  return n == 0 ? fmt::format("crash-{}.log", seconds) : fmt::format("crash-{}-{}.log", seconds, n);
}

std::string panic_record_text(std::string_view version, const PanicInfo& info) {
  // install_panic_hook calls this with an empty message and backtrace and cuts the last two
  // characters to get the signal header. The message must therefore stay last before the two line
  // feeds.
  return fmt::format("zelvik-launcher {}\nos: {} {}\nместо: {}\nсообщение: {}\n\n{}", version,
                     host_platform().os_name, kArchitecture, info.location, info.message, info.backtrace);
}

PanicInfo panic_info(std::exception_ptr error) {
  // These defaults stand when the exception is null or of a type not caught by name below.
  PanicInfo info{std::string(kPanicWithoutMessage), std::string(kUnknownPlace), {}};
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Panic& panic) {
    info.message = panic.what();
    info.location = fmt::format("{}:{}", panic.where().file_name(), panic.where().line());
    // A Panic brings its own frames; without the early return the boundary's call stack would
    // replace them.
    info.backtrace = platform::describe_frames(panic.frames().data(), panic.frames().size());
    return info;
  } catch (const std::exception& escaped) {
    info.message = escaped.what();
  } catch (const std::string& text) {
    info.message = text;
  } catch (const char* text) {
    // A null pointer can be thrown too, and building a string from it is undefined.
    if (text) info.message = text;
  } catch (...) {
  }
  // Caught at a boundary: the call stack is the boundary's.
  info.backtrace = current_backtrace();
  return info;
}

std::filesystem::path write_panic_report(std::string_view version, const PanicInfo& info) {
  try {
    const std::filesystem::path folder = data_dir() / "crashes";
    std::error_code ignored;
    // A failure here is not lost: if the folder is missing, creating the file fails and the result
    // is an empty path.
    std::filesystem::create_directories(folder, ignored);
    const uint64_t seconds = seconds_now();
    for (uint64_t n = 0; n < 1000; ++n) {
      const auto path = folder / utf8_path(record_file_name(seconds, n));
      // An exclusive create keeps a record of the same second, from this or
      // another process, from being replaced.
      auto file = platform::FileHandle::create(
          path, {.existing = platform::ExistingFile::Refuse, .permissions = 0644, .follow_link = false});
      // Only a taken name moves on to the next number; another error would meet the next name as
      // well.
      if (!file && file.error() == std::errc::file_exists) continue;
      if (!file) return {};
      const std::string text = panic_record_text(version, info);
      if (file->write_all(text) || file->close()) return {};
      return path;
    }
  } catch (...) {
  }
  return {};
}

void tell_stderr_of_panic(const PanicInfo& info, std::string_view where) {
  std::fprintf(stderr, "zelvik-launcher: паника %.*s в %s: %s\n", int(where.size()), where.data(),
               info.location.c_str(), info.message.c_str());
  // Some callers leave through _exit, which does not flush stdio buffers.
  std::fflush(stderr);
}

void record_panic(std::string_view version, std::exception_ptr error, std::string_view where) {
  const PanicInfo info = panic_info(error);
  write_panic_report(version, info);
  tell_stderr_of_panic(info, where);
}

}  // namespace zelvik
