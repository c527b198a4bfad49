#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

// What a fixture installer jar does when the real JVM runs it (see
// fixture-installer/FixtureInstaller.java): it prints, writes a version
// folder and library jars into the game folder it is given, and exits.
struct FixtureInstallerSpec {
  // The jar's install_profile.json.
  nlohmann::json install_profile = nlohmann::json::object();
  // Written as versions/<id>/<id>.json when set.
  std::optional<std::string> version_id = {};
  nlohmann::json version_json = nlohmann::json::object();
  // Relative paths written under libraries/ (each a small jar).
  std::vector<std::string> files = {};
  std::string out = {};
  std::string err = {};
  // Bytes written to both streams at once, after `out` and `err`.
  size_t spam_bytes = 0;
  // Printed on standard error last.
  std::string tail = {};
  // Instead of ending: starts a helper process (a "sleep"), writes its id to
  // installer-helper.pid in the game folder and waits for good.
  bool hang = false;
  int exit_code = 0;
};

// The installer jar: the class compiled at build time by the machine's javac,
// its manifest, the install profile and the instructions.
std::string fixture_installer_jar(const FixtureInstallerSpec& spec);

// A modern install profile that promises these library paths.
nlohmann::json profile_promising(const std::vector<std::string>& paths);

// A loader's version description inheriting from `game`, with one library on
// the given maven base (name "com.example:loader-lib:1.0").
nlohmann::json loader_version_json(std::string_view id, std::string_view game, std::string_view library_base);

// The run log the fixture installer keeps in the game folder: one line per run.
std::vector<std::string> installer_runs(const std::filesystem::path& game_dir);

// The Forge and NeoForge hosts (maven and files) on loopback: installer jars
// with their ".sha1", version lists and libraries, answered by path.
class LoaderMaven {
 public:
  LoaderMaven();
  ~LoaderMaven();
  LoaderMaven(const LoaderMaven&) = delete;
  LoaderMaven& operator=(const LoaderMaven&) = delete;

  static const std::vector<std::string>& host_names();

  // The bytes at the URL, with their SHA-1 at URL + ".sha1" unless `with_sha1` is false.
  void publish(const std::string& url, std::string bytes, bool with_sha1 = true);
  void publish_json(const std::string& url, const nlohmann::json& document);
  void answer_status(const std::string& url, int status);
  size_t count(const std::string& url) const;
  FixtureServer& server() { return *server_; }

 private:
  std::unique_ptr<FixtureServer> server_;
  std::unique_ptr<HttpTestScope> scope_;
};

// The path of an https URL ("/a/b" of "https://host/a/b").
std::string url_path(std::string_view url);

}  // namespace zelvik::test
