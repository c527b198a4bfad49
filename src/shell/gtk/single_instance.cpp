#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"

namespace zelvik {
namespace {

constexpr size_t kMaxMessage = 256 * 1024;
constexpr int kPeerTimeoutMs = 2000;
constexpr std::string_view kOtherUsersLauncherText = "Запущенный лаунчер принадлежит другому пользователю.";

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peer_is(int fd, uid_t user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == user;
}

bool wait_ready(int fd, short events) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, kPeerTimeoutMs) == 1 && (entry.revents & events);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_ready(fd, POLLOUT)) return false;
    ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(size_t(sent));
  }
  return true;
}

// Reads up to the first line feed, within the size and time limits.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[4096];
  while (line.size() <= kMaxMessage) {
    if (!wait_ready(fd, POLLIN)) return std::nullopt;
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, size_t(got));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::filesystem::path instance_folder() { return g_get_user_runtime_dir(); }

InstanceGuard::InstanceGuard(InstanceFolders folders, std::string identifier, uid_t user)
    : folders_(std::move(folders)), identifier_(std::move(identifier)), user_(user) {}

InstanceGuard::~InstanceGuard() { stop_listening(); }

void InstanceGuard::stop_listening() {
  if (listen_fd_ < 0) return;
  close(std::exchange(listen_fd_, -1));
  // Only the primary ever binds, so the socket file is ours to remove.
  unlink(socket_path().c_str());
}

std::filesystem::path InstanceGuard::socket_path() const {
  // Named from the data folder, which the lock guards, so that launchers of
  // different data folders sharing a runtime folder never meet; the same
  // folder reached by another path is the same folder.
  std::error_code error;
  auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(folders_.lock, error), error);
  if (error) folder = std::filesystem::absolute(folders_.lock, error).lexically_normal();
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1);
  const std::string mark(digest, 16);
  g_free(digest);
  return folders_.socket / (identifier_ + "-" + mark + ".sock");
}
std::filesystem::path InstanceGuard::lock_path() const { return folders_.lock / (identifier_ + ".lock"); }
std::filesystem::path InstanceGuard::listening_record_path() const {
  return folders_.lock / (identifier_ + ".listening");
}

void InstanceGuard::record_listening() const {
  const auto record = listening_record_path();
  if (listen_fd_ >= 0 && write_file_atomic(record, socket_path().string())) return;
  // Not listening (or the record not written): an earlier holder's record
  // must not speak for this one.
  std::error_code ignored;
  std::filesystem::remove(record, ignored);
}

std::optional<std::string> InstanceGuard::listening_elsewhere() const {
  auto recorded = read_whole_file(listening_record_path());
  if (!recorded || !*recorded) return std::nullopt;
  const std::filesystem::path theirs(**recorded);
  const auto ours = socket_path();
  // In this start's runtime folder the holder is starting, stuck or ending:
  // that is the wait below, whatever name its socket has.
  std::error_code error;
  if (theirs.parent_path() == ours.parent_path() ||
      std::filesystem::equivalent(theirs.parent_path(), ours.parent_path(), error)) {
    return std::nullopt;
  }
  // A record nobody answers on is an earlier holder's, written before this
  // holder took the lock and wrote its own.
  auto address = socket_address(theirs);
  if (!address) return std::nullopt;
  Fd probe{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (probe.fd < 0 || connect(probe.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::nullopt;
  }
  if (!peer_is(probe.fd, user_)) return std::string(kOtherUsersLauncherText);
  return std::string(kInstanceOfAnotherLoginText);
}

bool InstanceGuard::try_become_primary() {
  if (!lock_ && !without_lock_) {
    auto lock = platform::FileLock::try_lock(lock_path());
    if (!lock) {
      // A data folder that cannot hold the lock does not end the start (the
      // page tells of the folder where it needs it): the socket alone then
      // finds a running launcher, and this start is the launcher when none
      // answers.
      std::fprintf(stderr, "zelvik-launcher: %s\n",
                   io_error_text("Запуск", lock_path(), lock.error()).c_str());
      without_lock_ = true;
      return false;
    }
    if (!*lock) return false;
    lock_ = std::move(*lock);
  }
  return lock_.has_value();
}

Status InstanceGuard::listen_for_hand_overs() {
  auto address = socket_address(socket_path());
  if (!address) return fail("Слишком длинный путь к папке запуска: " + socket_path().string());
  // A socket left by an instance that crashed goes; one that answers is
  // another launcher's (an earlier program's that did not take this lock),
  // and stays its own.
  {
    Fd probe{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (probe.fd >= 0 &&
        connect(probe.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      return fail("Другой лаунчер уже принимает запуски: " + socket_path().string());
    }
  }
  unlink(socket_path().c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(system_error_text({errno, std::generic_category()}));
  mode_t old_mask = umask(077);
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  umask(old_mask);
  if (!bound || listen(fd, 16) != 0) {
    std::error_code error{errno, std::generic_category()};
    close(fd);
    return fail(io_error_text("Запуск", socket_path(), error));
  }
  listen_fd_ = fd;
  return {};
}

Result<bool> InstanceGuard::try_hand_over(const HandOver& mine) {
  auto address = socket_address(socket_path());
  if (!address) return fail("Слишком длинный путь к папке запуска: " + socket_path().string());
  Fd conn{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (conn.fd < 0) return fail(system_error_text({errno, std::generic_category()}));
  if (connect(conn.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return false;
  if (!peer_is(conn.fd, user_)) return fail(std::string(kOtherUsersLauncherText));
  if (!send_all(conn.fd, hand_over_json(mine) + "\n")) return false;
  auto answer = read_line(conn.fd);
  return answer && *answer == "ok";
}

Result<InstanceRole> InstanceGuard::acquire(const HandOver& mine, std::chrono::milliseconds limit) {
  for (const auto& folder : {folders_.lock, folders_.socket}) {
    std::error_code ignored;
    if (std::filesystem::exists(folder, ignored)) continue;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (try_become_primary()) {
      // The lock alone decides; without the socket later starts only wait
      // for this one to end instead of handing over.
      if (auto listening = listen_for_hand_overs(); !listening) {
        std::fprintf(stderr, "zelvik-launcher: %s\n", listening.error().c_str());
      }
      record_listening();
      return InstanceRole::Primary;
    }
    auto handed = try_hand_over(mine);
    if (!handed) return fail(handed.error());
    if (*handed) return InstanceRole::HandedOver;
    if (without_lock_) {
      if (auto listening = listen_for_hand_overs(); !listening) {
        std::fprintf(stderr, "zelvik-launcher: %s\n", listening.error().c_str());
      }
      return InstanceRole::Primary;
    }
    // Another login's launcher listens where this start never looks: waiting
    // would not change that.
    if (auto elsewhere = listening_elsewhere()) return fail(std::move(*elsewhere));
    // The running instance holds the lock but is not listening (yet, or any
    // more: it is ending).
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(std::string(kInstanceNotAnsweringText));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::optional<HandOver> InstanceGuard::accept_one() {
  if (listen_fd_ < 0) return std::nullopt;
  Fd conn{accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC)};
  if (conn.fd < 0 || !peer_is(conn.fd, user_)) return std::nullopt;
  auto line = read_line(conn.fd);
  if (!line) return std::nullopt;
  auto hand_over = parse_hand_over(*line);
  if (!hand_over) return std::nullopt;
  send_all(conn.fd, "ok\n");
  return hand_over;
}

}  // namespace zelvik
