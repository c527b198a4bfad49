#include "engine/game/install/install_version.hpp"

#include <fmt/format.h>

#include <future>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/game/install/assets.hpp"
#include "engine/game/install/client_jar.hpp"
#include "engine/game/install/library_downloads.hpp"
#include "engine/game/install/log_config.hpp"
#include "engine/game/install/natives.hpp"
#include "engine/game/install/version_catalogue.hpp"
#include "engine/game/loaders/loader_branch.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "engine/game/mcmeta/version_check.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// The steps after the version texts, in their fixed order, on a game folder
// this caller holds.
Result<InstalledVersion> install_into(const fs::path& game, EventSink& app, std::string_view game_version,
                                      std::string_view loader,
                                      const std::optional<std::string>& loader_version,
                                      const InstallVersionSeams& seams) {
  const fs::path libraries_dir = game / "libraries";

  auto description = load_version_description(game, game_version, app, seams.json);
  if (!description) return fail(description.error());
  const std::string& id = description->id;
  if (auto checked = check_game_version(id); !checked) return fail(checked.error());
  const VersionJson& vanilla = description->json;
  // The asset objects, by far the most files, download underneath the steps
  // up to the asset step, which then only waits for what is still missing.
  AssetsAhead assets_ahead(game, id, vanilla);

  emit_launch_progress(app, "files", 12, fmt::format("Minecraft {} — клиент…", id));
  // The client jar downloads beside the libraries (and the asset objects):
  // on a slow line a set that starts only once another has ended ends the
  // installation on its largest files, each on a connection of its own.
  // Every return below waits for it; its failure is told first.
  auto client_jar_ahead =
      std::async(std::launch::async, [&] { return ensure_client_jar(game, id, vanilla); });

  const fs::path natives_dir = game / "versions" / utf8_path(id) / "natives";
  (void)platform::create_folders(natives_dir);

  auto selection = select_libraries(vanilla, libraries_dir, seams.platform);
  if (!selection) return fail(selection.error());

  emit_launch_progress(app, "files", 15, "Библиотеки…");
  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  auto fetched = download_libraries(selection->libraries, app, "Библиотеки…", 15, 45);
  auto client_jar = client_jar_ahead.get();
  if (!client_jar) return fail(client_jar.error());
  if (!fetched) return fail(fetched.error());
  ClassPathStore class_path;
  for (const auto& library : selection->libraries)
    put_classpath_entry(class_path, library.path, library.file);

  install_natives(selection->natives, natives_dir, app);

  auto main_class = json_text(vanilla, "mainClass");
  if (!main_class) return fail(fmt::format("В описании версии {} нет главного класса", id));
  MergedVersion merged = vanilla;

  LoaderInstall branch{
      .app = app,
      .kind = loader_kind(loader),
      .kind_text = loader,
      .requested_version = loader_version,
      .game_dir = game,
      .libraries_dir = libraries_dir,
      .version_id = id,
      .vanilla = vanilla,
      .client_jar = *client_jar,
      .platform = seams.platform,
      .json_seams = seams.json,
      .java_seams = seams.java,
      .class_path = class_path,
      .main_class = *main_class,
      .merged = merged,
  };
  if (auto installed = install_loader(branch); !installed) return fail(installed.error());

  std::vector<fs::path> files = classpath_files(class_path);
  files.push_back(*client_jar);

  // Before the asset step's wait, so that its request goes beside the objects.
  install_log_config(game, vanilla, merged);

  auto legacy_assets = install_assets(assets_ahead, app);
  if (!legacy_assets) return fail(legacy_assets.error());
  if (*legacy_assets && merged.is_object()) merged[kGameAssetsKey] = (*legacy_assets)->string();

  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  auto java = resolve_java(app, required_java_major(vanilla, id), seams.java);
  if (!java) return fail(java.error());

  return InstalledVersion{
      .main_class = std::move(*main_class),
      .class_path = std::move(files),
      .version = std::move(merged),
      .java = std::move(*java),
  };
}

// The version texts are checked before anything else happens, the folder's
// lock included.
Status check_version_texts(std::string_view game_version, const std::optional<std::string>& loader_version) {
  if (game_version != kLatestVersion) {
    if (auto checked = check_game_version(game_version); !checked) return checked;
  }
  if (loader_version) return check_loader_version(*loader_version);
  return {};
}

}  // namespace

Result<InstalledVersion> install_version(EventSink& app, std::string_view game_version,
                                         std::string_view loader,
                                         const std::optional<std::string>& loader_version,
                                         const InstallVersionSeams& seams) {
  if (auto checked = check_version_texts(game_version, loader_version); !checked)
    return fail(checked.error());
  GameFolderLock held(game_dir());
  return install_version_locked(held, app, game_version, loader, loader_version, seams);
}

Result<InstalledVersion> install_version_locked(const GameFolderLock& held, EventSink& app,
                                                std::string_view game_version, std::string_view loader,
                                                const std::optional<std::string>& loader_version,
                                                const InstallVersionSeams& seams) {
  if (auto checked = check_version_texts(game_version, loader_version); !checked)
    return fail(checked.error());
  auto game = ensure_game_dir();
  if (!game) return fail(game.error());
  if (held.covers(*game)) return install_into(*game, app, game_version, loader, loader_version, seams);
  GameFolderLock moved(*game);
  return install_into(*game, app, game_version, loader, loader_version, seams);
}

}  // namespace zelvik
