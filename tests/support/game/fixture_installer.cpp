/*
 * Packs a fixture installer's instructions into a jar in memory and answers for the loader hosts
 * from one loopback server. Optional settings become "fixture/..." entries only when they are set,
 * so an absent entry stands for the default. LoaderMaven routes each host's port 443 to that
 * server and registers answers by URL path alone. The same path on two hosts therefore shares one
 * answer and one count.
 */
#include "support/game/fixture_installer.hpp"

#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"

namespace zelvik::test {

std::string fixture_installer_jar(const FixtureInstallerSpec& spec) {
  // Read on the first call and kept for the whole test program, so further jars cost no file
  // access.
  static const std::string installer_class = read_file(ZELVIK_FIXTURE_INSTALLER_CLASS);
  std::vector<ArchiveEntry> entries{
      file_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FixtureInstaller\r\n\r\n"),
      file_entry("FixtureInstaller.class", installer_class),
      file_entry("install_profile.json", spec.install_profile.dump(2)),
      file_entry("fixture/exit", std::to_string(spec.exit_code)),
  };
  if (!spec.out.empty()) entries.push_back(file_entry("fixture/stdout", spec.out));
  if (!spec.err.empty()) entries.push_back(file_entry("fixture/stderr", spec.err));
  if (!spec.tail.empty()) entries.push_back(file_entry("fixture/tail", spec.tail));
  if (spec.spam_bytes > 0) entries.push_back(file_entry("fixture/spam", std::to_string(spec.spam_bytes)));
  if (spec.hang) entries.push_back(file_entry("fixture/hang", "1"));
  // The version id decides for both entries: a version_json given without an id is left out of the
  // jar.
  if (spec.version_id) {
    entries.push_back(file_entry("fixture/version-id", *spec.version_id));
    entries.push_back(file_entry("fixture/version.json", spec.version_json.dump(2)));
  }
  if (!spec.files.empty()) {
    std::string lines;
    // Each path ends with a newline, the last one too: {"a.jar", "b.jar"} becomes
    // "a.jar\nb.jar\n". A path must hold no newline itself.
    for (const auto& file : spec.files) lines += file + "\n";
    entries.push_back(file_entry("fixture/files", lines));
  }
  return zip_bytes(entries);
}

nlohmann::json profile_promising(const std::vector<std::string>& paths) {
  nlohmann::json libraries = nlohmann::json::array();
  for (const auto& path : paths) {
    // Each promised library bears the same name; only the artifact path tells them apart.
    libraries.push_back({{"name", "fixture:promised:1.0"}, {"downloads", {{"artifact", {{"path", path}}}}}});
  }
  return {{"spec", 1}, {"libraries", libraries}, {"processors", nlohmann::json::array()}};
}

nlohmann::json loader_version_json(std::string_view id, std::string_view game, std::string_view library_base) {
  return {
      {"id", id},
      {"inheritsFrom", game},
      {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
      {"libraries", {{{"name", "com.example:loader-lib:1.0"}, {"url", library_base}}}},
      {"arguments", {{"game", {"--launchTarget", "forgeclient"}}, {"jvm", {"-Dfixture.loader=yes"}}}},
  };
}

std::vector<std::string> installer_runs(const std::filesystem::path& game_dir) {
  std::vector<std::string> runs;
  const auto file = game_dir / "installer-runs.txt";
  // No log yet means no runs, so the result is an empty list and not a failure.
  if (!std::filesystem::exists(file)) return runs;
  const std::string text = read_file(file);
  size_t start = 0;
  // Only text closed by a newline counts as a run: "a\nb\nc" gives "a" and "b", and the unfinished
  // "c" is dropped.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    runs.push_back(text.substr(start, end - start));
  }
  return runs;
}

const std::vector<std::string>& LoaderMaven::host_names() {
  static const std::vector<std::string> kHosts{"maven.minecraftforge.net", "files.minecraftforge.net",
                                               "maven.neoforged.net"};
  return kHosts;
}

LoaderMaven::LoaderMaven()
    : server_(std::make_unique<FixtureServer>(FixtureServer::Options{.host_names = host_names()})),
      scope_(std::make_unique<HttpTestScope>()) {
  for (const auto& host : host_names()) scope_->route(host + ":443", server_->port());
}

LoaderMaven::~LoaderMaven() {
  // The routes lead to the server's port, so their scope ends before the server does.
  scope_.reset();
  server_.reset();
}

std::string url_path(std::string_view url) {
  const size_t host_start = url.find("://");
  const size_t path_start = url.find('/', host_start == std::string_view::npos ? 0 : host_start + 3);
  return std::string(path_start == std::string_view::npos ? "/" : url.substr(path_start));
}

void LoaderMaven::publish(const std::string& url, std::string bytes, bool with_sha1) {
  // The hash is taken first because the next statement moves the bytes away.
  if (with_sha1) server_->serve(url_path(url) + ".sha1", Reply::text(200, sha1_of(bytes)));
  server_->serve_file(url_path(url), std::move(bytes));
}

void LoaderMaven::publish_json(const std::string& url, const nlohmann::json& document) {
  server_->serve(url_path(url), Reply::json(document.dump()));
}

void LoaderMaven::answer_status(const std::string& url, int status) {
  server_->serve(url_path(url), Reply::text(status, ""));
}

size_t LoaderMaven::count(const std::string& url) const { return server_->count(url_path(url)); }

}  // namespace zelvik::test
