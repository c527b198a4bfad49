#pragma once
// The launcher a player installed, for the Windows evenings: the tests'
// program copied to its own folder, trusting this run's update key in place
// of the built-in one (the same length), as a release built with it would;
// and the processes it left behind. Windows only.
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_site.hpp"
#include "support/services/release_signing.hpp"

namespace zelvik::test {

// Every place of `from` in `bytes` replaced by `to` (the same length); how many.
inline size_t replace_all(std::string& bytes, std::string_view from, std::string_view to) {
  size_t count = 0;
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + from.size())) {
    bytes.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

// Writes the tests' program to `exe` with this run's update key in place of
// the built-in one; false when the program does not hold that key once.
inline bool install_launcher_trusting_test_key(const std::filesystem::path& exe) {
  std::string program = read_file(utf8_path(ZELVIK_AUTOMATION_LAUNCHER));
  if (replace_all(program, ZELVIK_UPDATE_PUBLIC_KEY, test_key().public_text()) != 1) return false;
  write_file(exe, program);
  return true;
}

// The site's answer offering `release` as version 1.0.7 at `path`, signed
// with this run's key (which the installed launcher trusts).
inline void offer_release(FakeSite& site, const std::string& release, const std::string& path) {
  const ServerInfo signed_release = test_key().signed_release(
      {.version = "1.0.7", .sha256 = sha256_hex(release)}, ZELVIK_UPDATE_SIGNING_LABEL);
  site.server().serve("/api/launcher/check_version",
                      Reply::json(nlohmann::json{{"update_available", true},
                                                 {"latest", "1.0.7"},
                                                 {"download_url", path},
                                                 {"size", release.size()},
                                                 {"update",
                                                  {{"version", "1.0.7"},
                                                   {"sha256", signed_release.sha256},
                                                   {"size", release.size()},
                                                   {"signature", signed_release.signature}}}}
                                      .dump()));
}

struct ChildProcess {
  DWORD pid;
  std::string program;
};

// The processes `parent` started that still run.
inline std::vector<ChildProcess> children_of(DWORD parent) {
  std::vector<ChildProcess> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) {
      found.push_back({entry.th32ProcessID, path_utf8(std::filesystem::path(entry.szExeFile))});
    }
  }
  CloseHandle(snapshot);
  return found;
}

inline std::string programs_of(const std::vector<ChildProcess>& processes) {
  std::string all;
  for (const auto& process : processes) all += std::to_string(process.pid) + " " + process.program + "\n";
  return all;
}

}  // namespace zelvik::test
