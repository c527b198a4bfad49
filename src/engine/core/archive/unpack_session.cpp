/*
 * Decides where archive entries may land, writes them within a byte budget and undoes the work
 * after a failure. Callers total the declared sizes, refuse a sum over the limit, then build an
 * UnpackSession with it. Each entry name goes through target_of, and the place it gives goes to
 * make_folder, write_file or link_file. These record what they create in tracking_, which clean_up
 * uses to take it back.
 */
#include "engine/core/archive/unpack_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

constexpr size_t kCopyBufferSize = 8 * 1024;
constexpr std::string_view kAction = "Распаковка";

// The same layout as io_error_text, for a failure the archive reader words itself.
std::string read_error_text(const std::filesystem::path& file, std::string_view reader_message) {
  return fmt::format("{}: {} — {}", kAction, reader_message, display_path(path_text(file)));
}

std::string gib_text(uint64_t bytes) {
  return fmt::format("{:.1f} ГБ", static_cast<double>(bytes) / static_cast<double>(uint64_t{1} << 30));
}

// The entry's name below its top-level folder, or nothing when the name is not
// enclosed or names the top-level folder (or a file beside it) only.
std::optional<std::string> rest_below_top(std::string_view raw_name) {
  if (raw_name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(raw_name);
  // Done before the checks, so Windows spellings meet the same rules: \\server\share now starts
  // with '/', and a\..\..\b is counted part by part.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.starts_with('/')) return std::nullopt;  // a root or a share
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive) return std::nullopt;

  std::vector<std::string_view> parts;
  int depth = 0;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    // Tested at every part, not once at the end: a/../../b/c dips to -1 at the second ".." and is
    // refused, though its final depth would be 1.
    if (depth < 0) return std::nullopt;
    parts.push_back(part);
  }
  if (parts.size() < 2) return std::nullopt;
  // Drops parts[0]. Any ".." stays in the text, so a/../b yields "../b", and safe_join in
  // target_of judges it.
  std::string rest(parts[1]);
  for (size_t i = 2; i < parts.size(); ++i) {
    rest += '/';
    rest += parts[i];
  }
  return rest;
}

}  // namespace

Result<platform::FileHandle> open_archive(const std::filesystem::path& archive) {
  auto file = platform::FileHandle::open_read(archive);
  if (!file) return fail(io_error_text(kAction, archive, file.error()));
  return std::move(*file);
}

std::error_code create_dirs_tracked(UnpackTracking& tracking, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  // Climbs to the nearest existing ancestor. A root is its own parent, so without the second break
  // a missing root would loop forever.
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    if (platform::entry_status(p, false)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // With only x existing, x/a/b/c collects c, b, a and is stored as a, b, c. Recorded first
  // because create_folders may fail halfway.
  tracking.folders.insert(tracking.folders.end(), missing.rbegin(), missing.rend());
  return platform::create_folders(folder);
}

// Compares against the room left, since sum + size could itself wrap to a small number and pass
// check_declared_total.
uint64_t add_declared_size(uint64_t sum, uint64_t size) {
  return size > UINT64_MAX - sum ? UINT64_MAX : sum + size;
}

Status check_declared_total(uint64_t sum) {
  if (sum <= kUnpackSizeLimit) return {};
  return fail(
      fmt::format("Архив распаковывается в {} — больше предела {}. Распаковку не начинали: проверь, что "
                  "выбран нужный файл",
                  gib_text(sum), gib_text(kUnpackSizeLimit)));
}

std::string damaged_archive_text(std::string_view reader_message) {
  return fmt::format("Архив повреждён: {}", reader_message);
}

// `seams` is kept by reference and must outlive the session. The declared sum becomes one budget
// that all files draw on.
UnpackSession::UnpackSession(std::filesystem::path destination, uint64_t declared_sum,
                             const UnpackSeams& seams)
    : destination_(std::move(destination)), budget_(declared_sum), seams_(seams) {}

std::optional<EntryTarget> UnpackSession::target_of(std::string_view raw_name) const {
  auto rest = rest_below_top(raw_name);
  if (!rest) return std::nullopt;
  auto joined = safe_join(destination_, *rest);
  if (!joined) return std::nullopt;
  return EntryTarget{std::move(*joined), std::move(*rest)};
}

Status UnpackSession::make_folder(const EntryTarget& target) {
  if (auto ec = create_dirs_tracked(tracking_, target.path)) {
    return fail(io_error_text(kAction, target.path, ec));
  }
  return {};
}

// Makes the parent folders, then frees the name. Overwriting in place instead would change the
// contents seen through every other hard link to that file.
Status UnpackSession::clear_place_for(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  if (auto ec = create_dirs_tracked(tracking_, parent)) {
    return fail(io_error_text(kAction, parent, ec));
  }
  platform::remove_file(file);  // a file left at this place is replaced; a failure shows at creation
  return {};
}

Status UnpackSession::write_file(const EntryTarget& target, uint64_t declared_size, unsigned permissions,
                                 const EntryReadFn& read) {
  if (auto made = clear_place_for(target.path); !made) return made;
  auto created = seams_.create_file(target.path, permissions);
  if (!created) return fail(io_error_text(kAction, target.path, created.error()));
  platform::FileHandle file(*created);
  // Tracked before the first byte is written, so clean_up also removes a file whose writing broke
  // off.
  tracking_.files.push_back(target.path);

  // An entry declared as 10000 bytes, with budget to spare, is read as at most 8192 bytes at a
  // time and never past 10000 in this loop.
  const uint64_t cap = std::min(budget_, declared_size);
  uint64_t written = 0;
  std::array<char, kCopyBufferSize> buffer;
  while (written < cap) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), cap - written));
    auto got = read(std::span(buffer.data(), want));
    if (!got) return fail(read_error_text(target.path, got.error()));
    if (*got == 0) break;
    if (auto ec = seams_.write_all(file.native(), std::span(buffer.data(), *got))) {
      return fail(io_error_text(kAction, target.path, ec));
    }
    written += *got;
  }
  // The reader's own checks (a ZIP entry's CRC) run when its end is reached.
  auto extra = read(std::span(buffer.data(), 1));
  if (!extra) return fail(read_error_text(target.path, extra.error()));
  // The loop can stop at the cap without seeing the entry's end, so one further byte proves there
  // is more data than allowed.
  if (*extra > 0) {
    return fail(
        fmt::format("Архив повреждён или подделан: «{}» распаковывается больше, чем заявлено в самом архиве. "
                    "Распаковку остановили и убрали то, что успело распаковаться, — возьми файл заново из "
                    "источника",
                    target.relative));
  }
  // Closed by hand because the system may report a failed write only here; the budget and written_
  // change only after that succeeds.
  if (auto ec = file.close()) return fail(io_error_text(kAction, target.path, ec));
  budget_ -= written;
  written_.insert(path_utf8(target.path));
  return {};
}

Status UnpackSession::link_file(const EntryTarget& target, const EntryTarget& existing) {
  // Checked before clear_place_for, so a skipped link leaves whatever stands at its place
  // untouched.
  if (!written_.contains(path_utf8(existing.path))) return {};
  if (auto made = clear_place_for(target.path); !made) return made;
  std::error_code ec;
  std::filesystem::create_hard_link(existing.path, target.path, ec);
  if (ec) return fail(io_error_text(kAction, target.path, ec));
  tracking_.files.push_back(target.path);
  written_.insert(path_utf8(target.path));
  return {};
}

std::string UnpackSession::clean_up(std::string failure) {
  std::optional<std::filesystem::path> left;
  auto remove = [&](const std::filesystem::path& path) {
    const auto ec = seams_.remove(path);
    // A path is listed twice when a later entry replaced an earlier file, so finding nothing there
    // is no failure.
    if (ec && ec != std::errc::no_such_file_or_directory && !left) left = path;
  };
  // Files go first, then folders from the innermost out, so each folder is rid of this session's
  // entries before its turn.
  for (const auto& file : tracking_.files) remove(file);
  for (auto it = tracking_.folders.rbegin(); it != tracking_.folders.rend(); ++it) remove(*it);
  tracking_ = {};
  written_.clear();
  if (!left) return failure;
  return fmt::format("{} (не всё распакованное удалось убрать — удали вручную: {})", failure,
                     display_path(path_text(*left)));
}

}  // namespace zelvik
