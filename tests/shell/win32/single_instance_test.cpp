#include "shell/win32/single_instance.hpp"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "platform/process_info.hpp"
#include "platform/windows/user_pipe.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;

// Pipe names are one namespace for the whole machine: each test has its own
// identifier, so tests running at once never meet.
std::string identifier(const char* test) {
  return "zelvik-test-" + std::to_string(platform::current_process_id()) + "-" + test;
}

// The hand-overs a primary received, waited for with a condition variable.
class Received {
 public:
  std::function<void(HandOver)> deliver() {
    return [this](HandOver hand_over) {
      std::lock_guard lock(mutex_);
      all_.push_back(std::move(hand_over));
      changed_.notify_all();
    };
  }
  std::vector<HandOver> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return all_.size() >= count; });
    return all_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HandOver> all_;
};

const HandOver kSecondStart{{"C:\\Игры\\zelvik-launcher.exe", "--флаг", "с пробелом"}, "C:\\Users\\Игрок"};

TEST(WindowsSingleInstance, ASecondStartHandsItsArgumentsAndFolderToTheFirst) {
  test::TempDir dir;
  const auto id = identifier("hand-over");
  InstanceGuard first(dir.path(), id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  Received received;
  first.serve(received.deliver());

  InstanceGuard second(dir.path(), id);
  ASSERT_EQ(second.acquire(kSecondStart).value(), InstanceRole::HandedOver);
  InstanceGuard third(dir.path(), id);
  ASSERT_EQ(third.acquire({{"third"}, "D:\\"}).value(), InstanceRole::HandedOver);

  const auto all = received.wait_for(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].argv, kSecondStart.argv);
  EXPECT_EQ(all[0].cwd, kSecondStart.cwd);
  EXPECT_EQ(all[1].argv, std::vector<std::string>{"third"});

  // Another identifier is another program: it starts as a first instance.
  InstanceGuard other(dir.path(), id + "-other");
  EXPECT_EQ(other.acquire({{"other"}, "C:\\"}).value(), InstanceRole::Primary);
}

TEST(WindowsSingleInstance, AFirstInstanceThatTakesNothingOverMakesTheSecondGiveUpAfterTheLimit) {
  test::TempDir dir;
  const auto id = identifier("silent");
  // Holding the lock and serving nothing: still starting, or on its way out.
  InstanceGuard first(dir.path(), id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  first.stop_listening();

  InstanceGuard second(dir.path(), id);
  const auto started = std::chrono::steady_clock::now();
  auto role = second.acquire(kSecondStart, 300ms);
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), kInstanceNotAnsweringText);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST(WindowsSingleInstance, AMalformedOrAbandonedConnectionIsDroppedAndServingGoesOn) {
  test::TempDir dir;
  const auto id = identifier("malformed");
  InstanceGuard first(dir.path(), id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  Received received;
  first.serve(received.deliver());

  for (std::string_view garbage : {std::string_view("\x05\x00\x00\x00{\"a\":", 9),
                                   std::string_view("\xff\xff\xff\x7f", 4),  // far past the size limit
                                   std::string_view("\x02\x00\x00\x00[]", 6), std::string_view()}) {
    auto peer = platform::windows::connect_user_pipe(first.pipe_name(), 2000ms);
    ASSERT_TRUE(peer) << peer.error().value() << " after " << garbage.size();
    if (!garbage.empty()) {
      ASSERT_TRUE((*peer)->write_all(garbage));
    }
  }
  InstanceGuard second(dir.path(), id);
  ASSERT_EQ(second.acquire(kSecondStart).value(), InstanceRole::HandedOver);
  const auto all = received.wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].argv, kSecondStart.argv);
}

// Launchers of two data folders each keep their own pipe: a start for either
// reaches its own launcher, and the same folder in another letter case is the same.
TEST(WindowsSingleInstance, LaunchersOfTwoDataFoldersEachTakeTheirOwnStarts) {
  test::TempDir dir;
  const auto id = identifier("two-folders");
  const std::filesystem::path folders[] = {dir / "data-a", dir / "data-b"};
  for (const auto& folder : folders) std::filesystem::create_directories(folder);
  InstanceGuard first(folders[0], id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  InstanceGuard other(folders[1], id);
  ASSERT_EQ(other.acquire({{"other"}, "C:\\"}).value(), InstanceRole::Primary);
  EXPECT_NE(first.pipe_name(), other.pipe_name());
  Received to_first, to_other;
  first.serve(to_first.deliver());
  other.serve(to_other.deliver());

  InstanceGuard for_other(folders[1], id);
  ASSERT_EQ(for_other.acquire(kSecondStart).value(), InstanceRole::HandedOver);
  std::wstring upper = (dir / "DATA-A").wstring();
  InstanceGuard for_first(std::filesystem::path(upper), id);
  ASSERT_EQ(for_first.acquire(kSecondStart).value(), InstanceRole::HandedOver);
  EXPECT_EQ(to_first.wait_for(1).size(), 1u) << "the start for the first folder reached the first launcher";
  EXPECT_EQ(to_other.wait_for(1).size(), 1u) << "the start for the other folder reached the other launcher";
  first.stop_listening();
  other.stop_listening();
}

// A start that reaches the data folder through a link to it (a junction or
// a folder link) finds the same launcher and hands over to it.
TEST(WindowsSingleInstance, AStartThroughALinkToTheDataFolderHandsOver) {
  test::TempDir dir;
  const auto id = identifier("linked");
  std::filesystem::create_directories(dir / "data");
  test::make_folder_link(dir / "data", dir / "linked");
  InstanceGuard first(dir / "data", id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  Received received;
  first.serve(received.deliver());

  InstanceGuard through_link(dir / "linked", id);
  const auto role = through_link.acquire(kSecondStart, 3s);
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, InstanceRole::HandedOver);
  EXPECT_EQ(received.wait_for(1).size(), 1u) << "the start through the link reached the launcher";
  first.stop_listening();
}

TEST(WindowsSingleInstance, ThePipeLetsInThisUserAloneAndItsNameCarriesTheUser) {
  test::TempDir dir;
  const auto id = identifier("access");
  InstanceGuard first(dir.path(), id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  const std::wstring user = platform::windows::this_user_sid();
  ASSERT_TRUE(user.starts_with(L"S-1-")) << user.size();
  EXPECT_TRUE(first.pipe_name().ends_with(L"-" + user));

  const HANDLE client = CreateFileW(first.pipe_name().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &access,
                            nullptr, &descriptor),
            DWORD(ERROR_SUCCESS));
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(access, 0, &entry));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  LPWSTR sid_text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(&allowed->SidStart, &sid_text));
  EXPECT_EQ(std::wstring(sid_text), user);
  LocalFree(sid_text);
  LocalFree(descriptor);
  CloseHandle(client);
}

TEST(WindowsSingleInstance, ANameTakenBeforeTheFirstInstanceIsNotServedAndTheLockStillDecides) {
  test::TempDir dir;
  const auto id = identifier("squatted");
  InstanceGuard first(dir.path(), id);
  // Someone made a pipe under the name before the launcher started.
  const HANDLE squatter = CreateNamedPipeW(first.pipe_name().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::windows::UserPipeListener::create(first.pipe_name(), 100ms));
  // The lock still decides who is first.
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  CloseHandle(squatter);
}

TEST(WindowsSingleInstance, ARefusedStartTellsThePlayerAndEndsWithOne) {
  std::vector<std::string> shown;
  const StartRefusalSeams seams{[&](std::string_view text) { shown.emplace_back(text); }};
  EXPECT_EQ(refuse_start(kInstanceNotAnsweringText, seams), 1);
  EXPECT_EQ(shown, std::vector<std::string>{std::string(kInstanceNotAnsweringText)});
}

// A data folder that cannot hold the lock (a file in its place) does not end
// the start: the first becomes the launcher without it, and a later start
// still hands over to it through the pipe.
TEST(WindowsSingleInstance, AnUnusableDataFolderNeitherEndsTheStartNorTheHandOver) {
  test::TempDir dir;
  test::write_file(dir / "data", "a file where the folder should be");
  const auto id = identifier("unusable-folder");
  InstanceGuard first(dir / "data", id);
  ASSERT_EQ(first.acquire({{"first"}, "C:\\"}).value(), InstanceRole::Primary);
  Received received;
  first.serve(received.deliver());

  InstanceGuard second(dir / "data", id);
  ASSERT_EQ(second.acquire(kSecondStart).value(), InstanceRole::HandedOver);
  const auto all = received.wait_for(1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].argv, kSecondStart.argv);
}

}  // namespace
}  // namespace zelvik
