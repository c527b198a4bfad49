#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/settings/settings.hpp"
#include "engine/online/account/session.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/services/fake_account_server.hpp"

namespace zelvik::test {

inline const FakeMember kSteve{"Steve", "pw", {7, "Steve", "0f2c-77"}, "tok-steve"};

// A home of its own, an account server that publishes `build` (asked either
// way) and serves the mods the test adds; the process-wide flags and slots are
// left as they were found. Tables make one per row.
struct ServerBuildWorld {
  IsolatedHome home;
  FakeAccountServer server;
  RecordingEventSink sink;
  nlohmann::json build = {{"minecraft", "1.20.1"},
                          {"loader", "fabric"},
                          {"loaderVersion", "0.15.11"},
                          {"mods", nlohmann::json::array()},
                          {"server", {{"address", "  play.zelvik.test:25565 "}}}};
  std::atomic<int> hides{0};

  ServerBuildWorld() {
    launch_cancel_flag = false;
    install_main_window_requests({.hide = [this] { ++hides; }, .show_if_hidden = {}});
  }
  ~ServerBuildWorld() {
    install_main_window_requests({});
    launch_cancel_flag = false;
    quick_play_target.clear();
    EXPECT_EQ(verify_in_progress.load(), 0);
  }

  void sign_in(bool admin = false) {
    FakeMember member = kSteve;
    member.admin = admin;
    server.add_member(member);
    EXPECT_TRUE(save_session(member.token, member.account));
  }
  void publish() { server.script(account_paths::kModpack, Reply::json(build.dump())); }
  template <class Change>
  void set(Change change) {
    Settings settings = load_settings();
    change(settings);
    EXPECT_TRUE(save_settings(settings));
  }

  // A mod the server serves, as the build lists it. The address carries the
  // name percent-encoded; the server matches (and logs) it decoded.
  nlohmann::json serve_mod(const std::string& file, const std::string& bytes) {
    server.fixture().serve_file(std::string(account_paths::kFiles) + file, bytes);
    return {{"file", file}, {"sha512", sha512_of(bytes)}, {"size", bytes.size()}};
  }
  size_t mod_requests(const std::string& file) const {
    return server.count(std::string(account_paths::kFiles) + file);
  }
};

}  // namespace zelvik::test
