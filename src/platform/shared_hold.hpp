#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_handle.hpp"

namespace zelvik::platform {

// A hold on one file that any number of holders may share, and that a child
// process started with it (ChildSpec::kept) keeps for its whole life, after
// this object and even this process are gone; the system lets go of it when
// the last holder ends, however it ends. What a hold keeps away is the probe
// below: while anyone holds the file, held_shared says so.
//
// Linux: a shared flock on the open file, which a descriptor handed to the
// child keeps. Windows: a handle that denies others writing, which the child
// inherits; the probe asks for writing.
class SharedHold {
 public:
  // Holds `file` (created empty when missing, owner-only; a link at its name
  // is refused), or the system's error.
  static std::expected<SharedHold, std::error_code> take(const std::filesystem::path& file);

  // What a child keeps the hold by (ChildSpec::kept).
  NativeFile native() const { return file_.native(); }

 private:
  explicit SharedHold(FileHandle file) : file_(std::move(file)) {}
  FileHandle file_;
};

// A hold is only ever a plain file at its own name. Anything else there (a
// link, even a dangling one, a pipe, a folder, a device) is never opened and
// is refused with the system's "not supported" error; nothing here waits on
// what it finds.

// True while some process holds `file` (see SharedHold); false when nobody
// does or the file is missing. Takes nothing and changes nothing.
std::expected<bool, std::error_code> held_shared(const std::filesystem::path& file);

// The bytes of `file` while some process holds it, as they are (not checked
// to be text); nullopt when nobody holds it or it is missing.
std::expected<std::optional<std::string>, std::error_code> held_shared_content(
    const std::filesystem::path& file);

// Returns once nobody holds `file` any more (at once when it is missing), or
// with the system's error. Linux sleeps in the kernel until the last holder
// lets go; Windows tells of no such moment, so there it looks once a second.
std::error_code wait_until_released(const std::filesystem::path& file);

}  // namespace zelvik::platform
