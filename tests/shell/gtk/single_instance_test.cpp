#include "shell/gtk/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <future>

#include "platform/file_lock.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// Waits until a start connects, as the event loop's watch does, then serves it.
std::optional<HandOver> serve_next(InstanceGuard& guard) {
  pollfd entry{guard.listen_fd(), POLLIN, 0};
  if (poll(&entry, 1, 10000) != 1) return std::nullopt;
  return guard.accept_one();
}

const HandOver kSecond{{"zelvik-launcher", "--zelvik-updated", "arg with spaces"}, "/tmp"};

TEST(InstanceGuard, SecondStartHandsItsCommandLineToTheFirst) {
  test::TempDir dir;
  InstanceGuard first(dir.path(), "ru.test.launcher");
  ASSERT_EQ(first.acquire({{"first"}, "/"}), InstanceRole::Primary);

  auto second = std::async(std::launch::async, [&] {
    InstanceGuard guard(dir.path(), "ru.test.launcher");
    return guard.acquire(kSecond);
  });
  auto received = serve_next(first);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->argv, kSecond.argv);
  EXPECT_EQ(received->cwd, "/tmp");
  EXPECT_EQ(second.get(), InstanceRole::HandedOver);
}

TEST(InstanceGuard, StaleSocketOfACrashedInstanceIsReplaced) {
  test::TempDir dir;
  // A socket file nobody listens on, and no lock holder.
  {
    InstanceGuard crashed(dir.path(), "ru.test.launcher");
    test::write_file(crashed.socket_path(), "");
  }
  InstanceGuard next(dir.path(), "ru.test.launcher");
  EXPECT_EQ(next.acquire({{"next"}, "/"}), InstanceRole::Primary);
}

TEST(InstanceGuard, LockFreedByTheFirstLetsTheNextBecomePrimary) {
  test::TempDir dir;
  {
    InstanceGuard first(dir.path(), "ru.test.launcher");
    ASSERT_EQ(first.acquire({{"first"}, "/"}), InstanceRole::Primary);
  }
  InstanceGuard again(dir.path(), "ru.test.launcher");
  EXPECT_EQ(again.acquire({{"again"}, "/"}), InstanceRole::Primary);
}

TEST(InstanceGuard, PeerOfAnotherUserIsRefusedBothWays) {
  test::TempDir dir;
  // The primary expects a user the connecting test process is not.
  InstanceGuard primary(dir.path(), "ru.test.launcher", getuid() + 4242);
  ASSERT_EQ(primary.acquire({{"first"}, "/"}), InstanceRole::Primary);
  auto second = std::async(std::launch::async, [&] {
    InstanceGuard guard(dir.path(), "ru.test.launcher");
    return guard.acquire(kSecond, std::chrono::milliseconds(300));
  });
  EXPECT_FALSE(serve_next(primary).has_value());
  EXPECT_FALSE(second.get().has_value());

  // And a start that expects another user refuses to hand anything to this one.
  InstanceGuard wary(dir.path(), "ru.test.launcher", getuid() + 4242);
  auto refused = wary.acquire(kSecond, std::chrono::milliseconds(300));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Запущенный лаунчер принадлежит другому пользователю.");
}

TEST(InstanceGuard, MalformedHandOverIsDropped) {
  test::TempDir dir;
  InstanceGuard primary(dir.path(), "ru.test.launcher");
  ASSERT_EQ(primary.acquire({{"first"}, "/"}), InstanceRole::Primary);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, primary.socket_path().c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char junk[] = "{\"argv\":\"not a list\"}\n";
  ASSERT_GT(write(fd, junk, sizeof junk - 1), 0);
  EXPECT_FALSE(serve_next(primary).has_value());
  close(fd);
}

TEST(InstanceGuard, ColdRaceLeavesExactlyOnePrimary) {
  test::TempDir dir;
  constexpr int kStarts = 5;
  std::vector<std::unique_ptr<InstanceGuard>> guards;
  for (int i = 0; i < kStarts; ++i)
    guards.push_back(std::make_unique<InstanceGuard>(dir.path(), "ru.test.launcher"));
  std::vector<std::future<Result<InstanceRole>>> roles;
  for (auto& guard : guards) {
    roles.push_back(std::async(std::launch::async, [&guard] { return guard->acquire(kSecond); }));
  }
  // The primary's acquire returns at once; every other start waits to be served.
  size_t primary = kStarts;
  while (primary == kStarts) {
    for (size_t i = 0; i < roles.size() && primary == kStarts; ++i) {
      if (roles[i].wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) continue;
      auto role = roles[i].get();
      ASSERT_EQ(role, InstanceRole::Primary);
      primary = i;
    }
  }
  int served = 0;
  for (int i = 0; i < kStarts - 1; ++i) served += serve_next(*guards[primary]).has_value();
  int primaries = 1, handed = 0;
  for (size_t i = 0; i < roles.size(); ++i) {
    if (i == primary) continue;
    auto r = roles[i].get();
    ASSERT_TRUE(r.has_value()) << r.error();
    (*r == InstanceRole::Primary ? primaries : handed)++;
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(handed, kStarts - 1);
  EXPECT_EQ(served, kStarts - 1);
}

// The running instance holds the lock but serves nobody (its main thread is
// stuck, or it stopped listening on its way out): a new start says so once
// its limit has passed and never becomes a second primary; once the first is
// gone, a start waiting meanwhile becomes the primary.
TEST(InstanceGuard, StartThatCannotHandOverEndsAndNeverRunsBesideTheFirst) {
  test::TempDir dir;
  auto first = std::make_unique<InstanceGuard>(dir.path(), "ru.test.launcher");
  ASSERT_EQ(first->acquire({{"first"}, "/"}), InstanceRole::Primary);
  // Listening, but nobody accepts.
  InstanceGuard stuck_start(dir.path(), "ru.test.launcher");
  auto refused = stuck_start.acquire(kSecond, std::chrono::milliseconds(300));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kInstanceNotAnsweringText);

  first->stop_listening();
  EXPECT_FALSE(std::filesystem::exists(first->socket_path()));
  InstanceGuard ending_start(dir.path(), "ru.test.launcher");
  EXPECT_FALSE(ending_start.acquire(kSecond, std::chrono::milliseconds(100)).has_value());

  auto waiting = std::async(std::launch::async, [&] {
    InstanceGuard guard(dir.path(), "ru.test.launcher");
    return guard.acquire(kSecond, std::chrono::seconds(30));
  });
  first.reset();
  EXPECT_EQ(waiting.get(), InstanceRole::Primary);
}

// Two starts on one data folder whose runtime folders differ (another login
// of the user, or one under su, where XDG_RUNTIME_DIR is unset): the data
// folder's lock decides, so the later one finds nobody to hand over to and
// ends, and says at once that the launcher runs in another login (waiting
// would not help); a start on another data folder runs beside them.
TEST(InstanceGuard, TheDataFoldersLockDecidesWhateverTheRuntimeFolder) {
  test::TempDir dir;
  const auto data = dir / "data";
  InstanceGuard first({data, dir / "run-first"}, "ru.test.launcher");
  ASSERT_EQ(first.acquire({{"first"}, "/"}), InstanceRole::Primary);
  EXPECT_TRUE(std::filesystem::exists(data / "ru.test.launcher.lock"));

  auto refusal = std::async(std::launch::async, [&] {
    InstanceGuard elsewhere({data, dir / "run-second"}, "ru.test.launcher");
    return elsewhere.acquire(kSecond, std::chrono::minutes(2));
  });
  ASSERT_EQ(refusal.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the start waits for a launcher it can never reach";
  auto refused = refusal.get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kInstanceOfAnotherLoginText);

  InstanceGuard other_data({dir / "other-data", dir / "run-second"}, "ru.test.launcher");
  EXPECT_EQ(other_data.acquire({{"other"}, "/"}), InstanceRole::Primary);
}

// The record of where the lock's holder listens is believed only while
// someone answers there: one left by an earlier launcher of another login
// (or by anything else) does not make a start say that the launcher runs in
// another login while the holder of this login is still starting to listen.
TEST(InstanceGuard, AListeningRecordNobodyAnswersOnIsNotBelieved) {
  test::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  InstanceGuard start({data, dir / "run"}, "ru.test.launcher");
  auto holder = platform::FileLock::try_lock(start.lock_path());  // starting, not yet listening
  ASSERT_TRUE(holder && *holder);
  test::write_file(start.listening_record_path(), (dir / "run-earlier" / "gone.sock").string());

  auto refused = start.acquire(kSecond, std::chrono::milliseconds(300));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kInstanceNotAnsweringText);
}

// Launchers of two data folders that share a runtime folder each keep their
// own hand-over socket: a start for either reaches its own launcher.
TEST(InstanceGuard, LaunchersOfTwoDataFoldersEachTakeTheirOwnStarts) {
  test::TempDir dir;
  const auto run = dir / "run";
  InstanceGuard first({dir / "data-a", run}, "ru.test.launcher");
  ASSERT_EQ(first.acquire({{"first"}, "/"}), InstanceRole::Primary);
  InstanceGuard other({dir / "data-b", run}, "ru.test.launcher");
  ASSERT_EQ(other.acquire({{"other"}, "/"}), InstanceRole::Primary);
  EXPECT_NE(first.socket_path(), other.socket_path());

  for (auto* running : {&first, &other}) {
    auto start = std::async(std::launch::async, [&] {
      InstanceGuard guard({running->lock_path().parent_path(), run}, "ru.test.launcher");
      return guard.acquire(kSecond, std::chrono::seconds(3));
    });
    auto received = serve_next(*running);
    EXPECT_TRUE(received.has_value()) << running->lock_path() << ": its start reaches it";
    EXPECT_EQ(start.get(), InstanceRole::HandedOver) << running->lock_path();
  }
}

// A start that reaches the data folder through a link to it (a data folder
// moved and linked back, a home reached by another path) finds the same
// launcher: it hands over to it and does not wait for one that never answers.
TEST(InstanceGuard, AStartThroughALinkToTheDataFolderHandsOver) {
  test::TempDir dir;
  const auto run = dir / "run";
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directory_symlink(dir / "data", dir / "linked");
  InstanceGuard first({dir / "data", run}, "ru.test.launcher");
  ASSERT_EQ(first.acquire({{"first"}, "/"}), InstanceRole::Primary);

  auto start = std::async(std::launch::async, [&] {
    InstanceGuard guard({dir / "linked", run}, "ru.test.launcher");
    return guard.acquire(kSecond, std::chrono::seconds(3));
  });
  auto received = serve_next(first);
  ASSERT_TRUE(received.has_value()) << "the start through the link never reached the launcher";
  EXPECT_EQ(received->argv, kSecond.argv);
  EXPECT_EQ(start.get(), InstanceRole::HandedOver);
}

// A socket someone answers on is never taken over: the new first instance
// runs without hand-overs rather than cut another program off from its own.
TEST(InstanceGuard, ASocketSomeoneAnswersOnIsLeftToIt) {
  test::TempDir dir;
  InstanceGuard guard(dir.path(), "ru.test.launcher");
  const auto path = guard.socket_path();
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  EXPECT_EQ(guard.acquire({{"first"}, "/"}), InstanceRole::Primary);
  EXPECT_EQ(guard.listen_fd(), -1);
  const auto accepted = [&](const char* step) {
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 10000), 1) << step;
    close(accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  };
  accepted("the guard's look at who answers");
  int later = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(later, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  accepted("a later start's connection");
  close(later);
  guard.stop_listening();
  EXPECT_TRUE(std::filesystem::exists(path)) << "not the guard's to remove";
  close(listener);
}

// A data folder that cannot hold the lock (a file in its place) does not end
// the start: the first becomes the launcher without it, and a later start
// still hands over to it through the socket.
TEST(InstanceGuard, AnUnusableDataFolderNeitherEndsTheStartNorTheHandOver) {
  test::TempDir dir;
  test::write_file(dir / "data", "a file where the folder should be");
  InstanceGuard first({dir / "data", dir / "run"}, "ru.test.launcher");
  ASSERT_EQ(first.acquire({{"first"}, "/"}), InstanceRole::Primary);
  ASSERT_GE(first.listen_fd(), 0);

  auto second = std::async(std::launch::async, [&] {
    InstanceGuard guard({dir / "data", dir / "run"}, "ru.test.launcher");
    return guard.acquire(kSecond, std::chrono::seconds(5));
  });
  auto received = serve_next(first);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->argv, kSecond.argv);
  EXPECT_EQ(second.get(), InstanceRole::HandedOver);
}

}  // namespace
}  // namespace zelvik
