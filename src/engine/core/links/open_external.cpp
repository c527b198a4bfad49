/*
 * Checks web links and hands links, files and folders to the desktop, trying one way of opening
 * after another until one works. parse_link is the gate for links: only the normalised address it
 * returns reaches a browser or the in-app window. The overloads without seams build the real
 * services through system_desktop_seams on each call, so a window opener installed later is picked
 * up by the next call. open_path looks at the disk first and treats its text as a link only when
 * nothing is there.
 */
#include "engine/core/links/open_external.hpp"

#include <algorithm>
#include <memory>

#include "base/text.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/net/url.hpp"
#include "platform/desktop_open.hpp"
#include "platform/file_handle.hpp"
#include "platform/file_system.hpp"
#include "platform/program_launch.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kBadLinkText = "Некорректная ссылка";
constexpr std::string_view kForeignSchemeText = "Ссылку такого вида лаунчер не открывает";

// The scheme of a text of the form "scheme:…" (a letter, then letters, digits,
// "+", "-" or "."), lower-cased; such a text is an absolute address even when
// it names no host (mailto:, javascript:).
std::optional<std::string> leading_scheme(std::string_view text) {
  // "mailto:someone" gives "mailto" and "JavaScript:x" gives "javascript"; "a/b:c" gives nothing,
  // because "/" cannot stand in a scheme.
  size_t colon = text.find(':');
  // A colon in front would leave an empty scheme, and scheme[0] below needs at least one
  // character.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  auto scheme = text.substr(0, colon);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(scheme[0])) return std::nullopt;
  for (char c : scheme) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return ascii_lower(scheme);
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

Status from_platform(const std::expected<void, std::string>& result) {
  if (result) return {};
  return fail(result.error());
}

// The shell's "open" on Linux: the default handler, else the desktop's
// generic opener.
Status open_with_desktop(const std::string& uri, const DesktopSeams& seams) {
  // The handler's own failure is kept and returned when the generic opener is missing or does not
  // start, so the caller sees the first error and not the fallback's.
  auto opened = seams.open_with_default_handler(uri);
  if (opened) return {};
  if (auto opener = seams.find_program("xdg-open"); opener && seams.spawn_with_arg(*opener, uri)) {
    return {};
  }
  return opened;
}

}  // namespace

Result<ParsedLink> parse_link(std::string_view text) {
  const auto trimmed = trim_unicode(text);
  // The length 3 is given because the set begins with a NUL, at which a plain C string would end.
  // Trimming has already run, so a line break that still shows here stands inside the text.
  if (trimmed.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
    return fail(std::string(kBadLinkText));
  }
  const std::string candidate(trimmed);
  const auto url = parse_url(candidate, {.typed = true});
  if (!url) {
    // An address of another kind is refused as such, not as broken.
    if (auto scheme = leading_scheme(trimmed); scheme && !is_web_scheme(*scheme)) {
      return fail(std::string(kForeignSchemeText));
    }
    return fail(std::string(kBadLinkText));
  }
  const auto& scheme = url->scheme;
  // A text that parses may still name another scheme. The scheme is judged before the host, so
  // such an address gets the foreign-scheme text even when its host is empty.
  if (!scheme || !is_web_scheme(ascii_lower(*scheme))) return fail(std::string(kForeignSchemeText));
  const auto& host = url->host;
  const auto& full = url->url;
  if (!host || host->empty() || !full) return fail(std::string(kBadLinkText));
  return ParsedLink{*full, ascii_lower(*scheme), *host};
}

void set_external_window_opener(ExternalWindowFn opener) { external_window_opener.set(std::move(opener)); }

DesktopSeams system_desktop_seams() {
  // With no window installed this is an empty function, which open_external_link tests before
  // calling.
  ExternalWindowFn window = external_window_opener.get().value_or(ExternalWindowFn{});
  return DesktopSeams{
      [](const std::string& uri) { return from_platform(platform::open_with_default_handler(uri)); },
      platform::find_program,
      platform::spawn_with_arg,
      [](const std::filesystem::path& item) { return from_platform(platform::show_in_file_manager(item)); },
      std::move(window),
  };
}

std::vector<std::filesystem::path> browser_candidates(const DesktopSeams& seams) {
  std::vector<std::filesystem::path> found;
  std::vector<std::filesystem::path> targets;  // what each found path leads to
  for (const char* name : platform::browser_programs()) {
    auto program = seams.find_program(name);
    if (!program) continue;
    std::error_code ec;
    // Resolves symbolic links, so two names leading to one executable compare equal. When it
    // fails, the path as found stands in for the target, and only an identical path counts as a
    // repeat.
    auto target = std::filesystem::weakly_canonical(*program, ec);
    if (ec) target = *program;
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) continue;
    targets.push_back(target);
    // The path as found is returned, not its target: a program may act on the name it is started
    // by.
    found.push_back(*program);
  }
  return found;
}

Status open_external_link(std::string_view link) { return open_external_link(link, system_desktop_seams()); }

Status open_external_link(std::string_view link, const DesktopSeams& seams) {
  auto parsed = parse_link(link);
  if (!parsed) return fail(parsed.error());
  // A failure here is dropped on purpose, since the browsers and the window still follow.
  if (seams.open_with_default_handler(parsed->url)) return {};
  for (const auto& program : browser_candidates(seams)) {
    if (seams.spawn_with_arg(program, parsed->url)) return {};
  }
  // Calling an empty std::function would throw, so an unset window becomes an ordinary failure.
  if (!seams.open_external_window) return fail(std::string(kNoWayToOpenLinkText));
  return seams.open_external_window(*parsed);
}

Status open_path(const std::filesystem::path& path) { return open_path(path, system_desktop_seams()); }

Status open_path(const std::filesystem::path& path, const DesktopSeams& seams) {
  // An existing entry wins over a link reading of the same text.
  if (const auto status = platform::entry_status(path)) {
    // A file address needs the full path.
    std::error_code ignored;
    auto full = std::filesystem::absolute(path, ignored);
    // When the file manager does not show the folder, it falls through to the default handler, as
    // a file does.
    if (status->kind == platform::EntryKind::Folder && seams.show_in_file_manager(full)) return {};
    return open_with_desktop(platform::file_uri(full), seams);
  }
  // Not on disk: a web address goes to the browser; anything else is missing,
  // in the system's own words of why.
  if (auto link = parse_link(path_text(path))) return open_with_desktop(link->url, seams);
  // The open is tried only for its error code, which tells a missing entry from, say, a denied
  // one. Should it succeed after all, the code for a missing file is used.
  const auto opened = platform::FileHandle::open_read(path);
  return fail(system_error_text(opened ? std::make_error_code(std::errc::no_such_file_or_directory)
                                       : opened.error()));
}

}  // namespace zelvik
