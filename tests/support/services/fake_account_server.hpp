#pragma once
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/account/account.hpp"
#include "support/servers/closed_port.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

// The account server's paths that the launcher calls.
namespace account_paths {
// Sign-in and the session.
inline constexpr const char* kLogin = "/zelvik/login";
inline constexpr const char* kValidate = "/zelvik/validate";
inline constexpr const char* kRegister = "/zelvik/register";
inline constexpr const char* kLogout = "/zelvik/logout";
// The server build and its mods (a mod's file is kFiles followed by its name).
inline constexpr const char* kModpack = "/zelvik/modpack";
inline constexpr const char* kFiles = "/zelvik/files/";
// The presence loop.
inline constexpr const char* kStatus = "/zelvik/status";
inline constexpr const char* kPresence = "/zelvik/presence";
// The account's security.
inline constexpr const char* kAccount = "/zelvik/account";
inline constexpr const char* kPassword = "/zelvik/password";
inline constexpr const char* kLogoutOthers = "/zelvik/logout-others";
inline constexpr const char* kSecurity = "/zelvik/security";
inline constexpr const char* kSecurityNotify = "/zelvik/security/notify";
inline constexpr const char* kTwoFactorSetup = "/zelvik/2fa/setup";
inline constexpr const char* kTwoFactorEnable = "/zelvik/2fa/enable";
inline constexpr const char* kTwoFactorDisable = "/zelvik/2fa/disable";
inline constexpr const char* kTwoFactorBackup = "/zelvik/2fa/backup";
inline constexpr const char* kEmailStart = "/zelvik/email/start";
inline constexpr const char* kEmailConfirm = "/zelvik/email/confirm";
inline constexpr const char* kEmailUnlink = "/zelvik/email/unlink";
inline constexpr const char* kTelegramLink = "/zelvik/telegram/link";
inline constexpr const char* kTelegramUnlink = "/zelvik/telegram/unlink";
inline constexpr const char* kRecoverOptions = "/zelvik/recover/options";
inline constexpr const char* kRecoverStart = "/zelvik/recover/start";
inline constexpr const char* kRecoverConfirm = "/zelvik/recover/confirm";
// Administration.
inline constexpr const char* kAdminStatus = "/zelvik/admin/status";
inline constexpr const char* kAdminPlayer = "/zelvik/admin/player";
inline constexpr const char* kAdminLock = "/zelvik/admin/lock";
inline constexpr const char* kAdminUnlock = "/zelvik/admin/unlock";
inline constexpr const char* kAdminRename = "/zelvik/admin/rename";
}  // namespace account_paths

// One account the fake server knows.
struct FakeMember {
  std::string login;  // the nick or number typed at sign-in
  std::string password;
  Account account;
  std::string token;                    // handed out at sign-in, accepted by validate
  std::optional<std::string> otp = {};  // a one-time code this account requires
  bool admin = false;
};

// A stand-in for the account server on loopback HTTPS, reached through the
// product's own base address: for its lifetime the account host is routed
// here and the test authority is trusted. Unscripted, login, validate and
// admin/status answer from the members added; every other path answers 404
// until a test scripts it. Every request is logged.
class FakeAccountServer {
 public:
  FakeAccountServer();
  // keeps_connections: a connection stays open for further requests and
  // waits for them as long as nginx does by default (75 s), as the real
  // server's front does; otherwise each connection answers one request, so
  // that no idle one holds up the stop.
  explicit FakeAccountServer(bool keeps_connections);
  FakeAccountServer(const FakeAccountServer&) = delete;
  FakeAccountServer& operator=(const FakeAccountServer&) = delete;

  void add_member(FakeMember member);

  // Replaces the answer of a path for the rest of the test.
  void script(const std::string& path, Reply reply) { server_.serve(path, std::move(reply)); }
  void script(const std::string& path, FixtureHandler handler) { server_.route(path, std::move(handler)); }
  void script_sequence(const std::string& path, std::vector<Reply> replies) {
    server_.serve_sequence(path, std::move(replies));
  }

  // Routes the account host to a port that refuses connections, so requests
  // fail before a reply head; go_online() routes it back here.
  void go_offline();
  void go_online();

  FixtureServer& fixture() { return server_; }
  size_t count(std::string_view path) const { return server_.count(path); }
  // The requests for one path, in order, and their bodies as JSON (null when
  // a body is not JSON).
  std::vector<FixtureRequest> requests(std::string_view path) const;
  std::vector<nlohmann::json> bodies(std::string_view path) const;

  // The success reply of sign-in and validate for a member.
  static Reply session_reply(const FakeMember& member);
  // A refusal the way the server words it.
  static Reply refusal(int status, std::string_view message, std::string_view code = {});

 private:
  Reply login(const FixtureRequest& request);
  Reply validate(const FixtureRequest& request);
  Reply admin_status(const FixtureRequest& request);
  std::optional<FakeMember> member_by_token(const nlohmann::json& body);

  FixtureServer server_;
  ClosedPort closed_;
  HttpTestScope scope_;
  std::mutex mutex_;
  std::vector<FakeMember> members_;
};

}  // namespace zelvik::test
