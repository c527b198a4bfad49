/*
 * Decides whether two folder trees hold the same content. same_tree() compares the listings of
 * both folders, then goes through the names, calling itself for folders and same_file() for files,
 * which tries the file stamps and sizes before it reads bytes. The first difference or error ends
 * the walk. A difference is the value false, while a failed read or a stop is an error, so a tree
 * that could not be read is not reported as equal or different.
 */
#include "engine/core/settings/game_part_files.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <vector>

#include "platform/file_handle.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

std::error_code cancelled() { return std::make_error_code(std::errc::operation_canceled); }

// An empty StopFn means that the comparison cannot be stopped.
bool stops(const StopFn& stopping) { return stopping && stopping(); }

// The files and folders of one folder by name; links and other entries are
// left out.
std::expected<std::map<fs::path, platform::EntryKind>, std::error_code> listed(const fs::path& folder) {
  auto entries = platform::list_folder(folder);
  if (!entries) return std::unexpected(entries.error());
  // Sorted by name, so the order in which the system lists entries does not matter, and two
  // listings can be compared with ==.
  std::map<fs::path, platform::EntryKind> kept;
  for (auto& entry : *entries) {
    if (entry.kind == platform::EntryKind::File || entry.kind == platform::EntryKind::Folder) {
      kept.emplace(std::move(entry.name), entry.kind);
    }
  }
  return kept;
}

std::expected<size_t, std::error_code> read_piece(const platform::FileHandle& file, std::vector<char>& piece,
                                                  uint64_t offset) {
  size_t have = 0;
  // One read may bring less than was asked, so reads repeat until the piece is full or the file
  // ends. Both files thus give pieces cut at the same offsets, and a short piece means the end.
  while (have < piece.size()) {
    const auto got = file.read_at(std::span<char>(piece.data() + have, piece.size() - have), offset + have);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

std::expected<bool, std::error_code> same_file(const fs::path& a, const fs::path& b, const StopFn& stopping) {
  const auto stamp_a = platform::file_stamp(a);
  const auto stamp_b = platform::file_stamp(b);
  // A missing stamp on either side only loses this shortcut; the bytes are read instead.
  if (stamp_a && stamp_b && stamp_a->volume == stamp_b->volume && stamp_a->index == stamp_b->index)
    return true;
  auto file_a = platform::FileHandle::open_read(a, false);
  if (!file_a) return std::unexpected(file_a.error());
  auto file_b = platform::FileHandle::open_read(b, false);
  if (!file_b) return std::unexpected(file_b.error());
  const auto status_a = file_a->status();
  if (!status_a) return std::unexpected(status_a.error());
  const auto status_b = file_b->status();
  if (!status_b) return std::unexpected(status_b.error());
  if (status_a->size != status_b->size) return false;
  std::vector<char> piece_a(kFilePieceBytes);
  std::vector<char> piece_b(kFilePieceBytes);
  for (uint64_t offset = 0;;) {
    if (stops(stopping)) return std::unexpected(cancelled());
    const auto got_a = read_piece(*file_a, piece_a, offset);
    if (!got_a) return std::unexpected(got_a.error());
    const auto got_b = read_piece(*file_b, piece_b, offset);
    if (!got_b) return std::unexpected(got_b.error());
    // The counts are compared too, since a file may change size after its status was taken. Only
    // the bytes just read count: the rest of a buffer may hold the previous piece.
    if (*got_a != *got_b ||
        !std::equal(piece_a.begin(), piece_a.begin() + static_cast<long>(*got_a), piece_b.begin())) {
      return false;
    }
    // Both files ended at the same offset. Two empty files get here on the first round, and files
    // of exactly one piece on the second.
    if (*got_a == 0) return true;
    offset += *got_a;
  }
}

}  // namespace

std::expected<bool, std::error_code> same_tree(const fs::path& a, const fs::path& b, const StopFn& stopping) {
  const auto in_a = listed(a);
  if (!in_a) return std::unexpected(in_a.error());
  const auto in_b = listed(b);
  if (!in_b) return std::unexpected(in_b.error());
  // Kinds are compared along with names, so a file and a folder of one name differ, and below one
  // kind serves for both sides.
  if (*in_a != *in_b) return false;
  for (const auto& [name, kind] : *in_a) {
    if (stops(stopping)) return std::unexpected(cancelled());
    const auto same = kind == platform::EntryKind::Folder ? same_tree(a / name, b / name, stopping)
                                                          : same_file(a / name, b / name, stopping);
    // Passed up as it is: `!same` is an error, `!*same` a difference.
    if (!same || !*same) return same;
  }
  return true;
}

}  // namespace zelvik
