#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// The runtimes the launcher installed itself live in <data>/java, one folder
// per runtime name; see install_java_runtime for the entries it makes there.
std::filesystem::path managed_java_root();

// "21", or "21-x64" when an architecture is given.
std::string managed_runtime_name(uint32_t major, const std::optional<std::string>& arch = {});

// The home of the managed runtime of that name: <data>/java/<name> when it is
// a valid Java home, else the newest (last-write time) valid "<name>~…" folder.
std::optional<std::filesystem::path> find_managed_java(std::string_view name);

// One folder of a listing with its last-write time (to the file system's
// finest: two made within one second still differ).
struct PrefixedDir {
  std::chrono::system_clock::time_point written;
  std::filesystem::path path;
};

// The folders directly in `dir` whose names begin with `prefix`, in listing order.
std::vector<PrefixedDir> list_prefixed_dirs(const std::filesystem::path& dir, std::string_view prefix);

// Removes a folder (or any entry) with everything inside; true when it is
// gone. A link is removed itself, never followed.
using RemoveFolderFn = std::function<bool(const std::filesystem::path& entry)>;

// One attempt of the link-aware removal of a tree.
bool remove_entry_once(const std::filesystem::path& entry);

// Removes what interrupted installs of the name left in the java root: every
// ".<name>-new…" and ".<name>-trash…" entry, and a "<name>" or "<name>~…"
// folder that is not a valid Java home. A link is removed as a link: nothing
// outside the java root is ever touched. Failures are ignored.
void clean_java_leftovers(const std::filesystem::path& java_root, std::string_view name,
                          const RemoveFolderFn& remove = remove_entry_once);

// The managed runtime a Java executable belongs to.
struct ManagedRuntime {
  std::filesystem::path folder;     // <data>/java/<entry>
  uint32_t major = 0;               // 8, 17, 21 or 25
  std::optional<std::string> arch;  // "x64" when the folder name carries "-x64"
};

// The runtime of a path inside <data>/java whose first folder there reads as
// one of the majors 8, 17, 21, 25 (optionally "-x64", optionally "~" and
// anything); nothing for any other path.
std::optional<ManagedRuntime> managed_java_dir(const std::filesystem::path& java_path);

// The file every game running on the managed runtime `folder` holds
// (platform::SharedHold) for as long as it runs, whichever launcher started
// it: "<entry>.zelvik-in-use" beside the folder.
std::filesystem::path runtime_hold_file(const std::filesystem::path& folder);

}  // namespace zelvik
