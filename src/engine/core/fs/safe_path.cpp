/*
 * Checks outside names as text first and then against the disk. safe_join splits a relative path,
 * passes its elements through check_name_part and finally resolves both root and result through
 * existing links to see that one still lies in the other. safe_child_path puts a ban on separators
 * in front of that, while safe_file_name judges a bare name without touching the disk. A refusal
 * quotes the text as the caller gave it.
 */
#include "engine/core/fs/safe_path.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

std::unexpected<std::string> refuse(std::string_view quoted, std::string_view reason) {
  return fail(fmt::format("Небезопасный путь «{}»: {}", quoted, reason));
}

// Slashes are not listed because safe_file_name refuses them and safe_join splits on them. The
// colon also stops a drive such as "C:"; bytes from 0x80 up pass, so UTF-8 names are allowed.
bool is_forbidden_char(unsigned char c) {
  return c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|';
}

bool is_reserved_stem(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain{"con", "prn", "aux", "nul"};
  const std::string lower = ascii_lower(stem);
  for (auto name : kPlain) {
    if (lower == name) return true;
  }
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

bool has_slash(std::string_view text) {
  return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

}  // namespace

Status check_name_part(std::string_view part, std::string_view quoted) {
  // Counted in bytes, so 255 is the longest and a name of 128 two-byte Cyrillic letters is already
  // refused.
  if (part.size() >= 256) return refuse(quoted, "слишком длинное имя");
  for (unsigned char c : part) {
    if (is_forbidden_char(c)) return refuse(quoted, "запрещённый символ в имени");
  }
  if (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
    return refuse(quoted, "имя заканчивается точкой или пробелом");
  }
  // Only the text before the first dot counts: "nul.tar.gz" is refused for "nul", while "com10"
  // passes.
  if (is_reserved_stem(part.substr(0, part.find('.')))) {
    return refuse(quoted, "зарезервированное системное имя");
  }
  return {};
}

Result<std::string> safe_file_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return refuse(name, "пустое имя файла");
  if (has_slash(trimmed)) return refuse(name, "имя файла не может содержать путь");
  if (auto ok = check_name_part(trimmed, name); !ok) return std::unexpected(ok.error());
  return std::string(trimmed);
}

Result<std::filesystem::path> safe_child_path(const std::filesystem::path& root, std::string_view name) {
  if (has_slash(name)) return refuse(name, "имя файла не может содержать путь");
  return safe_join(root, name);
}

Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative) {
  std::string rel(relative);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (trim_unicode(rel).empty()) return refuse(relative, "пустой путь");
  // Backslashes are already slashes here, so "\dir" is caught as well.
  if (rel.front() == '/') return refuse(relative, "абсолютный путь");

  std::filesystem::path joined = root;
  bool appended = false;
  size_t start = 0;
  // `<=` lets the scan run out by itself: "a/" gives "a", then an empty part at start 2, and start
  // 3 ends the loop.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string_view part(rel.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse(relative, "выход вверх по дереву");
    if (auto ok = check_name_part(part, relative); !ok) return std::unexpected(ok.error());
    joined /= utf8_path(part);
    appended = true;
  }
  // Input such as "./." would otherwise answer the root itself.
  if (!appended) return refuse(relative, "пустой путь");

  // A link inside the root can still lead elsewhere, so both sides are resolved and compared
  // element by element; /game2 therefore does not count as inside /game.
  const auto resolved_root = resolve_existing_prefix(root);
  const auto resolved = resolve_existing_prefix(joined);
  auto r = resolved_root.begin();
  auto j = resolved.begin();
  for (; r != resolved_root.end(); ++r, ++j) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (j == resolved.end() || *r != *j) return refuse(relative, "ведёт за пределы папки");
  }
  return joined;
}

namespace {

// Walks up to the nearest existing ancestor, resolves that and puts the missing names back. With
// only /g present, /g/a/b collects b and then a, and the reverse loop at the end rebuilds /g/a/b.
std::filesystem::path resolve_existing_prefix_depth(const std::filesystem::path& path, int depth) {
  std::filesystem::path existing = path;
  std::vector<std::filesystem::path> taken;
  // A link is "existing" even when it dangles: its target decides where a write
  // through it would land, so it must be resolved, not treated as a plain name.
  // The system's own link-aware calls decide (on Windows a junction is a link
  // too).
  std::optional<platform::EntryStatus> status;
  while (!(status = platform::entry_status(existing, false))) {
    if (existing.has_filename()) {
      taken.push_back(existing.filename());
    } else if (!existing.has_relative_path()) {
      return path;  // ran out of names: nothing of it exists
    }
    existing = existing.parent_path();
    if (existing.empty()) return path;
  }

  std::filesystem::path base = existing;
  if (auto resolved = platform::final_path(existing)) {
    // Without an answer from final_path, as for a dangling link, the link is followed by hand, at
    // most 40 levels deep so that a ring of links comes to an end.
    base = std::move(*resolved);
  } else if (depth < 40 && status->kind == platform::EntryKind::Link) {
    if (auto target = platform::link_target(existing)) {
      // A relative target counts from the folder that holds the link.
      if (target->is_relative()) *target = existing.parent_path() / *target;
      base = resolve_existing_prefix_depth(target->lexically_normal(), depth + 1);
    }
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) base /= *it;
  return base;
}

}  // namespace

std::filesystem::path resolve_existing_prefix(const std::filesystem::path& path) {
  return resolve_existing_prefix_depth(path, 0);
}

}  // namespace zelvik
