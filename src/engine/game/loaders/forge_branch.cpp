/*
 * Carries out one installation pass for a Forge or NeoForge loader. run() first looks for a
 * version folder that is already complete; failing that, it gathers candidate installers and hands
 * them in order to attempt(), which downloads and prepares one and leaves modern installers to
 * finish_modern(). Two kinds of failure are kept apart throughout: a failed Result ends the whole
 * installation, while NextCandidate lets the loop go on. What the early steps learn stays in
 * members, because the fallback and the error text at the end of run() depend on it.
 */
#include "engine/game/loaders/forge_branch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <variant>

#include "base/utf8_path.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/runtime/blocking_call.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/loaders/installed_loader.hpp"
#include "engine/game/loaders/installer_candidates.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "engine/game/loaders/loader_outputs.hpp"
#include "engine/game/loaders/prepare_loader_install.hpp"
#include "engine/game/loaders/run_loader_installer.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// One pass of the branch: its folders and what it has learnt so far.
class ForgeBranch {
 public:
  // The request and the seams are kept by reference, so both must outlive the object;
  // run_forge_branch() meets this by using a temporary within one call.
  ForgeBranch(EventSink& app, const ForgeBranchRequest& request, LoaderBranchState state,
              const ForgeBranchSeams& seams)
      : app_(app),
        request_(request),
        state_(state),
        seams_(seams),
        versions_(request.game_dir / "versions"),
        libraries_(request.game_dir / "libraries") {}

  Status run();

 private:
  // Whole installation ends: an error. Next candidate: the candidate's text.
  struct NextCandidate {
    // Empty when the maven has no such build: the id then goes to not_found_ids_, and an error
    // text from an earlier candidate stays in force.
    std::optional<std::string> last_error;
  };
  using Attempt = std::variant<fs::path, NextCandidate>;

  // For this one game version NeoForge ids have the same "{game}-forge-{version}" form as Forge
  // ids, so a folder name cannot tell the two apart and lookups must use the exact id.
  bool legacy_neoforge() const {
    return request_.kind == InstallerLoader::neoforge && request_.game_version == kNeoForgeLegacyGame;
  }
  Status use(const fs::path& folder) {
    return apply_installed_loader(folder, libraries_, request_.platform, state_);
  }
  std::optional<fs::path> installed_at_start() const;
  std::optional<fs::path> installed_under(const InstallerCandidate& first) const;
  Result<std::vector<InstallerCandidate>> candidates(const std::vector<InstallerCandidate>& reinstall);
  Result<Attempt> attempt(const InstallerCandidate& candidate, const fs::path& java);
  Result<Attempt> finish_modern(const InstallerCandidate& candidate, const fs::path& jar, const fs::path& java,
                                const std::vector<std::string>& expected);

  EventSink& app_;
  const ForgeBranchRequest& request_;
  LoaderBranchState state_;
  const ForgeBranchSeams& seams_;
  fs::path versions_;
  fs::path libraries_;

  std::vector<std::string> not_found_ids_;
  // Set once a downloaded installer turns out to be a modern one, whether or not it then succeeds;
  // it rules out the fallback to unrecorded_.
  bool modern_read_ = false;
  // Set for an installed folder that did not pass the check at the start, including one that is
  // also in unrecorded_.
  std::optional<fs::path> incomplete_;
  std::vector<std::string> incomplete_missing_;
  std::optional<fs::path> unrecorded_;
};

std::optional<fs::path> ForgeBranch::installed_at_start() const {
  const auto& mc = request_.game_version;
  // A requested version is matched by its exact folder only; another build of the same loader must
  // not stand in for it.
  if (request_.loader_version) {
    return version_json_path(versions_, loader_version_id(request_.kind, mc, *request_.loader_version));
  }
  // Without a version there is no exact id to look for yet; installed_under() makes up for this
  // once the first candidate is known.
  if (legacy_neoforge()) return std::nullopt;
  return find_installed_loader(versions_, request_.kind, std::nullopt, mc);
}

std::optional<fs::path> ForgeBranch::installed_under(const InstallerCandidate& first) const {
  if (legacy_neoforge()) return version_json_path(versions_, first.id);
  auto found = find_installed_loader(versions_, request_.kind, first.id, request_.game_version);
  // The search may fall back to another build's folder. With "47.2.0" requested, a found
  // "1.20.1-forge-47.1.0" is refused here, and the installers are tried instead.
  if (found && request_.loader_version &&
      path_utf8(found->filename()).find(*request_.loader_version) == std::string::npos) {
    return std::nullopt;
  }
  return found;
}

Result<std::vector<InstallerCandidate>> ForgeBranch::candidates(const std::vector<InstallerCandidate>& reinstall) {
  emit_launch_progress(app_, "files", 50, fmt::format("{}-инсталлер…", loader_word(request_.kind)));
  std::vector<InstallerCandidate> base = reinstall;
  // Candidates rebuilt from an installed folder take the place of the published list, so a repair
  // stays with the build that is already there.
  if (base.empty()) {
    auto listed = listed_installer_candidates(request_.kind, request_.game_version,
                                              request_.loader_version.has_value(),
                                              request_.game_dir / "loader-cache", seams_.json);
    if (!listed) return fail(std::move(listed.error()));
    base = std::move(*listed);
  }
  if (!request_.loader_version) return base;
  return order_candidates(installer_sources(request_.kind, request_.game_version, *request_.loader_version), base);
}

// Tries one installer: the digest comes first, then the download checked against it, then the
// preparation. Trouble with this candidate alone becomes NextCandidate.
Result<ForgeBranch::Attempt> ForgeBranch::attempt(const InstallerCandidate& candidate, const fs::path& java) {
  // The id comes from a list on the network; it names a file here.
  auto file_name = safe_file_name(fmt::format("{}-installer.jar", candidate.id));
  if (!file_name) return NextCandidate{fmt::format("{}: {}", candidate.id, file_name.error())};
  const fs::path tmp = request_.data_dir / "tmp";
  (void)platform::create_folders(tmp);
  const fs::path jar = tmp / utf8_path(*file_name);

  auto sha1 = installer_sha1(candidate, seams_.sleep);
  if (!sha1) return NextCandidate{sha1.error()};
  // The Result holds an optional: an error means the digest could not be had, an empty value that
  // the maven does not have the file, and only a value allows the download.
  if (!*sha1) {
    not_found_ids_.push_back(candidate.id);
    return NextCandidate{};
  }
  if (auto downloaded = download_file(candidate.url, jar, Checksum{ChecksumKind::Sha1, **sha1}, std::nullopt,
                                      &launch_cancel_flag);
      !downloaded) {
    (void)platform::remove_file(jar);
    return NextCandidate{downloaded.error()};
  }
  emit_launch_progress(app_, "files", 60, "Ставим загрузчик (может занять минуту)…");
  auto prepared = call_on_blocking_pool([&] { return prepare_loader_install(jar, versions_, libraries_); });
  // There are two layers of result: a failure of the call itself ends the installation, while the
  // inner error concerns this jar and only moves on to the next candidate.
  if (!prepared) return fail(std::move(prepared.error()));
  if (!*prepared) {
    (void)platform::remove_file(jar);
    return NextCandidate{fmt::format("{}: {}", candidate.id, prepared->error())};
  }
  // An old-style installer is already unpacked at this point, so Java is not run and the record is
  // written with an empty list of outputs.
  if (const auto* unpacked = std::get_if<UnpackedInstaller>(&**prepared)) {
    (void)platform::remove_file(jar);
    if (auto written = write_loader_outputs(unpacked->version_folder, {}); !written) {
      return fail(std::move(written.error()));
    }
    return unpacked->version_folder;
  }
  modern_read_ = true;
  return finish_modern(candidate, jar, java, std::get<ModernInstaller>(**prepared).expected_outputs);
}

Result<ForgeBranch::Attempt> ForgeBranch::finish_modern(const InstallerCandidate& candidate, const fs::path& jar,
                                                        const fs::path& java,
                                                        const std::vector<std::string>& expected) {
  // When the version and all its expected files are already in place, writing the record is enough
  // and the installer is not run again.
  if (auto present = version_json_path(versions_, candidate.id)) {
    auto missing = check_loader_output_path(libraries_, expected);
    if (!missing) return fail(std::move(missing.error()));
    if (missing->empty()) {
      (void)platform::remove_file(jar);
      if (auto written = write_loader_outputs(*present, expected); !written) return fail(std::move(written.error()));
      return *present;
    }
  }
  auto run = call_on_blocking_pool([&] { return run_loader_installer(java, jar, request_.game_dir); });
  if (!run) return fail(std::move(run.error()));
  // Unlike in attempt(), the inner error is final here too; only an installer that ran and
  // returned a non-zero code leads to the next candidate.
  if (!*run) return fail(std::move(run->error()));
  (void)platform::remove_file(jar);
  if ((*run)->exit_code != 0) return NextCandidate{installer_failure_text(**run)};

  // The folder an installer creates may be named differently from the candidate's id, so the
  // search may fall back to the latest matching folder; the legacy case accepts the exact id only.
  const auto found = legacy_neoforge()
                         ? version_json_path(versions_, candidate.id)
                         : find_installed_loader(versions_, request_.kind, candidate.id, request_.game_version);
  if (!found) return NextCandidate{fmt::format("Инсталлер отработал, но профиль {} не появился", candidate.id)};
  auto missing = check_loader_output_path(libraries_, expected);
  if (!missing) return fail(std::move(missing.error()));
  // Exit code 0 is not taken as proof: the promised files are checked again, and the record is
  // written only when none is missing.
  if (!missing->empty()) {
    return NextCandidate{fmt::format(
        "Инсталлер {} завершился без ошибки, но не создал {} — проверь, что антивирус не удаляет файлы из папки "
        "игры, и запусти ещё раз",
        candidate.id, fmt::join(*missing, ", "))};
  }
  if (auto written = write_loader_outputs(*found, expected); !written) return fail(std::move(written.error()));
  return *found;
}

Status ForgeBranch::run() {
  std::vector<InstallerCandidate> reinstall;
  if (const auto installed = installed_at_start()) {
    auto verdict = loader_outputs_present(*installed, libraries_, request_.kind, request_.game_version);
    if (!verdict) return fail(std::move(verdict.error()));
    if (std::holds_alternative<LoaderComplete>(*verdict)) return use(*installed);
    incomplete_ = *installed;
    if (auto* incomplete = std::get_if<LoaderIncomplete>(&*verdict)) {
      incomplete_missing_ = std::move(incomplete->missing);
    } else {
      unrecorded_ = *installed;
    }
    // The folder name is turned back into its installers. A name that does not parse gives an
    // empty list, which makes candidates() use the published one.
    reinstall =
        parse_loader_version_id(request_.kind, request_.game_version, path_utf8(installed->filename()))
            .value_or(std::vector<InstallerCandidate>{});
  }

  auto tried = candidates(reinstall);
  if (!tried) return fail(std::move(tried.error()));
  // The front() call below needs at least one candidate.
  if (tried->empty()) return fail(fmt::format("{} для этой версии не найден", loader_word(request_.kind)));
  // Skipped when a folder was found at the start, since the search could return the very folder
  // that has just failed the check.
  if (!incomplete_) {
    if (const auto found = installed_under(tried->front())) return use(*found);
  }

  auto java = resolve_java(app_, required_java_major(request_.vanilla, request_.game_version), seams_.java);
  if (!java) return fail(std::move(java.error()));
  ensure_launcher_profiles(request_.game_dir);

  std::string last_error;
  for (const auto& candidate : *tried) {
    auto outcome = attempt(candidate, *java);
    if (!outcome) return fail(std::move(outcome.error()));
    if (const auto* folder = std::get_if<fs::path>(&*outcome)) return use(*folder);
    // Only the latest text survives; a candidate without one leaves the earlier text alone.
    if (auto& next = std::get<NextCandidate>(*outcome); next.last_error) last_error = std::move(*next.last_error);
  }

  // An installed loader without a record is still used when no modern installer could be read, for
  // example when every download failed.
  if (unrecorded_ && !modern_read_) return use(*unrecorded_);
  std::string text = loader_build_missing_text(request_.kind, last_error, not_found_ids_);
  // The missing files are put in front of the reason the reinstallation failed, so the message
  // shows both.
  if (incomplete_ && !incomplete_missing_.empty()) {
    text = fmt::format("{} установлен не полностью (нет {}), а переустановить не получилось: {}",
                       loader_word(request_.kind), fmt::join(incomplete_missing_, ", "), text);
  }
  return fail(std::move(text));
}

}  // namespace

Status run_forge_branch(EventSink& app, const ForgeBranchRequest& request, LoaderBranchState state,
                        const ForgeBranchSeams& seams) {
  return ForgeBranch(app, request, state, seams).run();
}

}  // namespace zelvik
