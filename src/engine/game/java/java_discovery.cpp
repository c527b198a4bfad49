/*
 * Builds the list of installed Java runtimes by gathering candidate executables and running each
 * distinct one. JavaSearchPlaces::real supplies the places for this platform, find_java_installs
 * turns them into homes and then executables, and probe_install accepts or rejects each by what it
 * prints. Homes are collected before the search path, and that order decides both the order of the
 * result and the name under which a shared executable is listed. discover_java_installs keeps the
 * list for the life of the process.
 */
#include "engine/game/java/java_discovery.hpp"

#include <set>
#include <system_error>

#include "base/target_platform.hpp"
#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/game/java/java_home.hpp"
#include "engine/game/java/java_version.hpp"
#include "engine/game/java/where_java.hpp"
#include "platform/environment_variable.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) { return platform::environment_variable(name); }

// Where Windows' Java installers put their runtimes: the vendor folders below
// the program folders, each runtime one folder in them.
std::vector<fs::path> windows_vendor_folders() {
  static constexpr const char* kVendors[] = {"Java",         "Eclipse Adoptium", "Eclipse Foundation",
                                             "AdoptOpenJDK", "Microsoft",        "Amazon Corretto",
                                             "Zulu",         "BellSoft",         "Semeru",
                                             "RedHat",       "JetBrains"};
  std::vector<fs::path> roots;
  // Both variables may name the same folder; the repeated candidates are dropped later by
  // identity_of. The folders are not checked for existence here, since add_sub_folders passes over
  // those it cannot open.
  for (const char* name : {"ProgramFiles", "ProgramW6432"}) {
    if (auto root = env(name); root && !root->empty()) roots.push_back(utf8_path(*root));
  }
  if (auto local = env("LOCALAPPDATA"); local && !local->empty())
    roots.push_back(utf8_path(*local) / "Programs");
  std::vector<fs::path> folders;
  for (const auto& root : roots) {
    for (const char* vendor : kVendors) folders.push_back(root / utf8_path(vendor));
  }
  return folders;
}

// The sub-folders of a folder in listing order, links followed.
void add_sub_folders(const fs::path& folder, std::vector<fs::path>& homes) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    std::error_code kind_error;
    // A failed type query yields false, so that one entry is skipped and the listing goes on.
    if (it->is_directory(kind_error)) homes.push_back(it->path());
  }
}

// The text between the first two double quotes of the line.
std::string_view quoted_version(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return {};
  std::string_view rest = line.substr(open + 1);
  // Without a closing quote the rest of the line is returned.
  return rest.substr(0, rest.find('"'));
}

// Java 8 is usable from update 141 on, and only when it says "1.8.0_<update>".
bool java8_recent_enough(std::string_view line) {
  std::string_view version = quoted_version(line);
  if (!version.starts_with("1.8.0_")) return false;
  // The prefix "1.8.0_" is 6 characters long, so "1.8.0_392-b08" leaves "392-b08" and the digits
  // "392", which pass; "1.8.0_99" gives 99 and fails.
  const std::string update = leading_digits(version.substr(6));
  // More than three digits are accepted without conversion, which also keeps std::stoul from
  // throwing on a number too large for it.
  return !update.empty() && (update.size() > 3 || std::stoul(update) >= 141);
}

std::optional<JavaInstall> probe_install(const fs::path& java, std::chrono::milliseconds limit) {
  const auto output = java_version_output(java, limit);
  if (!output || output->find("64-Bit") == std::string::npos) return std::nullopt;
  const auto line = find_version_line(*output);
  if (!line) return std::nullopt;
  const auto major = parse_java_major(*line);
  // Java 8 alone has a minimum update; other majors pass once their number can be read.
  if (!major || (*major == 8 && !java8_recent_enough(*line))) return std::nullopt;
  return JavaInstall{java, *major};
}

// One executable reached through several links (/usr/bin/java, a versioned
// and an unversioned folder name) is probed once, under the first name seen.
std::string identity_of(const fs::path& java) {
  const auto resolved = platform::final_path(java);
  // When the links cannot be resolved, the path as given serves as the identity, so the executable
  // is still probed.
  return path_utf8(resolved ? *resolved : java);
}

}  // namespace

JavaSearchPlaces JavaSearchPlaces::real() {
  if (host_platform().os_name == kWindowsPlatform.os_name) {
    return {env("JAVA_HOME"), windows_vendor_folders(), env("PATH")};
  }
  JavaSearchPlaces places{env("JAVA_HOME"), {"/usr/lib/jvm", "/opt"}, env("PATH")};
  if (const auto home = platform::user_profile_dir()) places.folders.push_back(*home / ".jdks");
  return places;
}

std::vector<JavaInstall> find_java_installs(const JavaSearchPlaces& places, std::chrono::milliseconds limit) {
  std::vector<fs::path> homes;
  // A value that is not valid UTF-8 is ignored like a blank one. The trimmed text serves this test
  // alone; the path is made from the value as it stands.
  if (places.java_home && is_valid_utf8(*places.java_home) && !trim_unicode(*places.java_home).empty()) {
    homes.push_back(utf8_path(*places.java_home));
  }
  for (const auto& folder : places.folders) add_sub_folders(folder, homes);

  std::vector<fs::path> executables;
  for (const auto& home : homes) {
    if (is_valid_java_home(home)) executables.push_back(java_exe_path(home));
  }
  // An unset PATH is searched as an empty one. Unlike the homes above, these executables do not
  // pass is_valid_java_home.
  for (auto& java : where_java(places.search_path.value_or(""))) executables.push_back(std::move(java));

  std::vector<JavaInstall> installs;
  std::set<std::string> seen;
  for (const auto& java : executables) {
    // The identity is recorded before the probe, so an executable that was rejected is not run
    // again under another name.
    if (!seen.insert(identity_of(java)).second) continue;
    if (auto install = probe_install(java, limit)) installs.push_back(std::move(*install));
  }
  return installs;
}

const std::vector<JavaInstall>& discover_java_installs() {
  // Initialization of a local static runs once even with several threads. A runtime installed
  // afterwards is not noticed until the process restarts.
  static const std::vector<JavaInstall> installs = find_java_installs(JavaSearchPlaces::real());
  return installs;
}

}  // namespace zelvik
