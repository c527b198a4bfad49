/*
 * Downloads a Java runtime and unpacks it into a target folder. download_java_runtime asks both
 * catalogues for a package, turns the answers into an ordered list of addresses, and tries these
 * until one archive arrives with the expected SHA-256. The archive is then unpacked, deleted,
 * lifted out of a nested folder and checked as a Java home. Failures of catalogues and downloads
 * are collected along the way and reported together if no address works. Network, rename and
 * waiting go through JavaInstallSeams, so a caller can replace them.
 */
#include "engine/game/java/java_download.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>
#include <vector>

#include "base/target_platform.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/json/json_cache.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/java/java_download_rules.hpp"
#include "engine/game/java/java_home.hpp"
#include "engine/game/java/java_package.hpp"
#include "engine/game/java/lift_nested_home.hpp"
#include "engine/game/java/managed_java.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoBuildText = "нет сборки JRE для этой системы";
constexpr std::string_view kNoDigestText = "ответ без sha256 — архив нечем проверить";

// What one request for runtimes is about.
struct Wanted {
  // These values fill both the request addresses and the cache file names, so replies for
  // different systems or majors do not share a cache file.
  uint32_t major;
  std::string os;
  std::string arch;
  std::string kind;
};

// A source's package, or its failure in words.
struct SourceAnswer {
  std::string_view label;
  Result<JavaPackage> package;
};

// One address to try, with the package it should deliver.
struct Address {
  std::string_view label;
  std::string url;
  // Points into the answers array of download_java_runtime, which must outlive the address list.
  const JavaPackage* package;
};

// Used when a cached reply turns out to hold no usable package; if it stayed, the next attempt
// could read the same useless reply again. A failed removal is ignored.
void forget(const fs::path& cache) { (void)platform::remove_file(cache); }

Result<JavaPackage> ask_adoptium(const Wanted& wanted, const JavaInstallSeams& seams) {
  const std::string url =
      fmt::format("{}/v3/assets/latest/{}/hotspot?architecture={}&image_type=jre&os={}&vendor=eclipse",
                  seams.sources.adoptium_api, wanted.major, wanted.arch, wanted.os);
  // Major 21 for x64 is cached as "adoptium-21-<os>-x64.json".
  const fs::path cache = managed_java_root() / utf8_path(fmt::format("adoptium-{}-{}-{}.json", wanted.major,
                                                                     wanted.os, wanted.arch));
  auto reply = fetch_json_cached(url, cache, seams.json);
  if (!reply) return fail(reply.error());
  auto package = parse_adoptium_asset(*reply);
  if (!package) {
    forget(cache);
    return fail(std::string(kNoBuildText));
  }
  return *package;
}

// Needs two requests: the list gives a package id, and the details of that id give the package
// itself. The list is cached by major, system and architecture, the details by id.
Result<JavaPackage> ask_azul(const Wanted& wanted, const JavaInstallSeams& seams) {
  const std::string list_url = fmt::format(
      "{}/metadata/v1/zulu/packages/?java_version={}&os={}&arch={}&archive_type={}"
      "&java_package_type=jre&javafx_bundled=false&release_status=ga&latest=true"
      "&availability_types=CA&page_size=1",
      seams.sources.azul_api, wanted.major, wanted.os, wanted.arch, wanted.kind);
  const fs::path list_cache = managed_java_root() / utf8_path(fmt::format("azul-{}-{}-{}.json", wanted.major,
                                                                          wanted.os, wanted.arch));
  auto list = fetch_json_cached(list_url, list_cache, seams.json);
  if (!list) return fail(list.error());
  const auto id = azul_package_uuid(*list);
  if (!id) {
    forget(list_cache);
    return fail(std::string(kNoBuildText));
  }
  // The id is letters, digits and "-" only, so it is safe in a path and a file name.
  const std::string detail_url = fmt::format("{}/metadata/v1/zulu/packages/{}", seams.sources.azul_api, *id);
  const fs::path detail_cache = managed_java_root() / utf8_path(fmt::format("azul-pkg-{}.json", *id));
  auto detail = json_cache_first(detail_url, detail_cache, seams.json);
  if (!detail) return fail(detail.error());
  auto package = parse_azul_package(*detail, seams.sources.azul_download_prefix);
  if (!package) {
    // Both replies go, because a kept list would lead the next attempt back to the same package
    // without a digest.
    forget(list_cache);
    forget(detail_cache);
    return fail(std::string(kNoDigestText));
  }
  return *package;
}

// An archive name the mirror may be asked for: 1 to 128 characters of
// letters, digits, "-", "." and "_", not starting with ".".
bool mirrorable_name(const std::string& name) {
  // The name becomes the last segment of a mirror address, so characters such as "/", "?" or "%"
  // must not get in. Names that fail cost the package its mirror address, not its own.
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (const char c : name) {
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         c == '-' || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// The kind the archive's own name shows, else the one asked for: the file
// keeps its real kind whichever vendor delivered it.
std::string archive_kind(const JavaPackage& package, const std::string& asked) {
  // Without a name the last part of the address is used: ".../jre.tgz" gives "jre.tgz" and so
  // "tar.gz". If the address has no slash, rfind returns npos, adding 1 wraps to 0, and the whole
  // address is taken.
  const std::string name = package.name.value_or(package.url.substr(package.url.rfind('/') + 1));
  if (name.ends_with(".zip")) return "zip";
  if (name.ends_with(".tar.gz") || name.ends_with(".tgz")) return "tar.gz";
  return asked;
}

Status unpack_into(const fs::path& archive, const fs::path& target) {
  // Exceptions end here as a failed Status, so the caller still reaches the removal of the
  // archive.
  try {
    auto unpacked = unpack_archive(archive, target);
    if (!unpacked) return fail(fmt::format("Распаковка Java: {}", unpacked.error()));
    return {};
  } catch (...) {
    return fail("Не удалось распаковать Java");
  }
}

}  // namespace

// The empty braces for sources and json take the defaults of their own types. Of the callables,
// download_java_runtime uses download, rename and sleep.
JavaInstallSeams JavaInstallSeams::real() {
  return {
      .sources = {},
      .download =
          [](const std::string& url, const fs::path& archive, const Checksum& checksum,
             std::optional<uint64_t> size) {
            // A runtime is fetched for a launch: its cancel (and the launcher's end) stops it.
            return download_file(url, archive, checksum, size, &launch_cancel_flag);
          },
      .remove_folder = [](const fs::path& folder) { return remove_dir_retry(folder); },
      .remove_leftover = remove_entry_once,
      .rename = real_rename,
      .sleep = real_sleep,
      .json = {},
  };
}

Status download_java_runtime(EventSink& app, const fs::path& target, uint32_t major,
                             const std::optional<std::string>& variant, const JavaInstallSeams& seams) {
  emit_launch_progress(app, "java", 0, fmt::format("Скачиваем Java {}…", major));
  const Wanted wanted{major, std::string(host_platform().os_name), variant.value_or("x64"),
                      std::string(java_layout().archive_kind)};

  // Both catalogues are asked before any download begins, so the second one's packages are at hand
  // as soon as the first one's addresses fail.
  const SourceAnswer answers[] = {{"Adoptium", ask_adoptium(wanted, seams)},
                                  {"Azul", ask_azul(wanted, seams)}};
  std::vector<std::string> failures;
  std::vector<Address> addresses;
  for (const auto& answer : answers) {
    if (!answer.package) {
      failures.push_back(fmt::format("{}: {}", answer.label, short_failure_reason(answer.package.error())));
      continue;
    }
    const JavaPackage& package = *answer.package;
    // Each package's own address comes before its mirror, which gives at most four: Adoptium, its
    // mirror, Azul, its mirror. The mirror copy is held to the same digest and size as the
    // original.
    addresses.push_back({answer.label, package.url, &package});
    if (package.name && mirrorable_name(*package.name)) {
      addresses.push_back({"зеркало",
                           fmt::format("{}/{}/jre/{}/{}/{}", seams.sources.mirror_base, major, wanted.arch,
                                       wanted.os, *package.name),
                           &package});
    }
  }

  std::optional<fs::path> archive;
  for (const auto& address : addresses) {
    // The name depends on major, architecture and kind, for example "java-21-x64.zip", so
    // addresses with the same kind download to the same file, one after another.
    const fs::path file = data_dir() / utf8_path(fmt::format("java-{}-{}.{}", major, wanted.arch,
                                                             archive_kind(*address.package, wanted.kind)));
    const auto fetched = seams.download(
        address.url, file, Checksum{ChecksumKind::Sha256, address.package->sha256}, address.package->size);
    if (fetched) {
      archive = file;
      break;
    }
    // This drops the cached replies that led to the failed address, so that they are not reused
    // later. The loop moves on to the next address whether or not the condition holds.
    if (should_try_next_source(fetched.error())) drop_catalogue_caches(major, wanted.os, wanted.arch);
    // Ends the whole attempt, since another address would need room on the same disk.
    if (is_disk_full_error(fetched.error())) {
      return fail(fmt::format(
          "Не удалось скачать Java {} — не хватает места на диске. Освободи пару гигабайт и запусти ещё раз.",
          major));
    }
    failures.push_back(fmt::format("{}: {}", address.label, short_failure_reason(fetched.error())));
  }
  // The message joins the reasons in the order they arose, catalogue failures before download
  // failures.
  if (!archive) {
    return fail(fmt::format("Не удалось скачать Java {} — {}. Проверь интернет, VPN или фаервол.", major,
                            fmt::join(failures, "; ")));
  }

  emit_launch_progress(app, "java", 60, "Распаковываем Java…");
  std::error_code error = platform::create_folders(target);
  // The archive is removed below whether unpacking worked or not, so the outcome is kept here and
  // examined after that.
  Status unpacked = error ? fail(java_install_io_error(target, error)) : unpack_into(*archive, target);
  (void)platform::remove_file(*archive);
  if (!unpacked) return unpacked;
  // Has to come before the home check, which looks at the target folder itself and not at a folder
  // nested in it. On a failure this function does not clear the target; that is left to the
  // caller.
  if (auto lifted = lift_nested_home(target, seams.rename, seams.sleep); !lifted) return lifted;
  if (!is_valid_java_home(target)) return fail(std::string(kJavaIncompleteText));
  return {};
}

}  // namespace zelvik
