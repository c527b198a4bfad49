#include "shell/win32/single_instance.hpp"

#include <windows.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/app_identity.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/file_system.hpp"
#include "platform/windows/user_pipe.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik {
namespace {

// A hand-over is a 4-byte little-endian length, then that much JSON; the
// running instance answers "ok" once it has taken it.
constexpr uint32_t kMaxMessage = 256 * 1024;
constexpr auto kPeerTimeout = std::chrono::milliseconds(2000);
constexpr std::string_view kTaken = "ok";

std::string frame(const HandOver& hand_over) {
  const std::string body = hand_over_json(hand_over);
  std::string framed(4, '\0');
  for (int i = 0; i < 4; ++i) framed[size_t(i)] = char((body.size() >> (8 * i)) & 0xff);
  return framed + body;
}

std::optional<HandOver> read_hand_over(platform::LocalSocket& peer) {
  unsigned char length_bytes[4];
  if (!peer.read_exact(reinterpret_cast<char*>(length_bytes), 4)) return std::nullopt;
  const uint32_t length = uint32_t(length_bytes[0]) | uint32_t(length_bytes[1]) << 8 |
                          uint32_t(length_bytes[2]) << 16 | uint32_t(length_bytes[3]) << 24;
  if (length > kMaxMessage) return std::nullopt;
  std::string body(length, '\0');
  if (!peer.read_exact(body.data(), body.size())) return std::nullopt;
  return parse_hand_over(body);
}

}  // namespace

InstanceGuard::InstanceGuard(std::filesystem::path lock_folder, std::string identifier)
    : lock_folder_(std::move(lock_folder)), identifier_(std::move(identifier)) {}

InstanceGuard::~InstanceGuard() { stop_listening(); }

std::wstring InstanceGuard::pipe_name() const {
  // Named from the data folder too, which the lock guards, so that launchers
  // of two data folders never take each other's starts. Windows' paths are
  // one folder whatever their letter case, and so is the name. The same
  // folder reached through a link or a junction is the same folder: the
  // system names where it leads (MinGW's library sees no links).
  std::filesystem::path folder;
  if (auto resolved = platform::final_path(lock_folder_)) {
    folder = std::move(*resolved);
  } else {
    std::error_code error;
    folder = std::filesystem::weakly_canonical(std::filesystem::absolute(lock_folder_, error), error);
    if (error) folder = std::filesystem::absolute(lock_folder_, error).lexically_normal();
  }
  std::wstring text = folder.wstring();
  if (!text.empty()) CharLowerBuffW(text.data(), DWORD(text.size()));
  RunningDigest digest(ChecksumKind::Sha256);
  digest.update(platform::windows::narrow(text));
  const std::string mark = digest.finish().substr(0, 16);
  return L"\\\\.\\pipe\\" + platform::windows::widen(identifier_ + "-" + mark) + L"-" +
         platform::windows::this_user_sid();
}

std::filesystem::path InstanceGuard::lock_path() const {
  return lock_folder_ / platform::windows::widen(identifier_ + ".lock");
}

Result<bool> InstanceGuard::try_hand_over(const HandOver& mine) {
  auto peer = platform::windows::connect_user_pipe(pipe_name(), kPeerTimeout);
  if (!peer) {
    // Someone else's pipe under this user's name: nothing to hand over to.
    if (peer.error().value() == ERROR_ACCESS_DENIED) {
      return fail("Запущенный лаунчер принадлежит другому пользователю.");
    }
    return false;
  }
  // Windows lets a process come to the front only when the foreground one
  // allows it: the starting one grants the running launcher its turn first.
  if (const DWORD first = platform::windows::pipe_server_process(**peer)) AllowSetForegroundWindow(first);
  if (!(*peer)->write_all(frame(mine))) return false;
  std::string answer(kTaken.size(), '\0');
  return (*peer)->read_exact(answer.data(), answer.size()) && answer == kTaken;
}

Result<InstanceRole> InstanceGuard::acquire(const HandOver& mine, std::chrono::milliseconds limit) {
  std::error_code ignored;
  std::filesystem::create_directories(lock_folder_, ignored);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto become_primary = [this] {
    auto listener = platform::windows::UserPipeListener::create(pipe_name(), kPeerTimeout);
    if (listener) {
      listener_ = std::move(*listener);
    } else {
      std::fprintf(stderr, "zelvik-launcher: %s\n", system_error_text(listener.error()).c_str());
    }
    return InstanceRole::Primary;
  };
  bool without_lock = false;
  while (true) {
    if (!lock_ && !without_lock) {
      auto lock = platform::FileLock::try_lock(lock_path());
      if (!lock) {
        // A data folder that cannot hold the lock does not end the start (the
        // page tells of the folder where it needs it): the pipe alone then
        // finds a running launcher, and this start is the launcher when none
        // answers.
        std::fprintf(stderr, "zelvik-launcher: %s\n",
                     io_error_text("Запуск", lock_path(), lock.error()).c_str());
        without_lock = true;
      } else if (*lock) {
        lock_ = std::move(*lock);
      }
    }
    // The lock alone decides; without the pipe later starts only wait for
    // this one to end instead of handing over.
    if (lock_) return become_primary();
    auto handed = try_hand_over(mine);
    if (!handed) return fail(handed.error());
    if (*handed) return InstanceRole::HandedOver;
    if (without_lock) return become_primary();
    // The running instance holds the lock but is not serving (yet, or any
    // more: it is ending).
    if (std::chrono::steady_clock::now() >= deadline) return fail(std::string(kInstanceNotAnsweringText));
    Sleep(25);
  }
}

void InstanceGuard::serve(std::function<void(HandOver)> deliver) {
  if (!listener_ || server_.joinable()) return;
  server_ = std::thread([listener = listener_.get(), deliver = std::move(deliver)] {
    while (true) {
      auto peer = listener->accept();
      if (!peer) {
        // A client that went away at once, or a pipe instance that could
        // not be made: try again shortly.
        Sleep(50);
        continue;
      }
      if (!*peer) return;  // stopped
      auto hand_over = read_hand_over(**peer);
      if (!hand_over) continue;
      (*peer)->write_all(kTaken);
      deliver(std::move(*hand_over));
    }
  });
}

void InstanceGuard::stop_listening() {
  if (!listener_) return;
  listener_->stop();
  if (server_.joinable()) server_.join();
  listener_.reset();
}

StartRefusalSeams StartRefusalSeams::real() {
  return {[](std::string_view text) {
    MessageBoxW(nullptr, platform::windows::widen(text).c_str(),
                platform::windows::widen(kProductTitle).c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  }};
}

int refuse_start(std::string_view text, const StartRefusalSeams& seams) {
  std::fprintf(stderr, "zelvik-launcher: %.*s\n", int(text.size()), text.data());
  std::fflush(stderr);
  seams.show(text);
  return 1;
}

}  // namespace zelvik
