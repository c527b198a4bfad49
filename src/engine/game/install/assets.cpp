#include "engine/game/install/assets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/download/verify_file.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/json/json_cache.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/blocking_call.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/launcher_log.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/legacy_assets.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::vector<AssetObject> read_asset_objects(const nlohmann::json& index) {
  std::vector<AssetObject> objects;
  const nlohmann::json& entries = json_member(index, "objects");
  if (!entries.is_object()) return objects;
  // nlohmann::json keeps object members sorted by their bytes.
  for (const auto& [name, value] : entries.items()) {
    auto hash = json_text(value, "hash");
    if (!hash || hash->size() < 2 || !is_valid_utf8(hash->substr(0, 2))) continue;
    objects.push_back(AssetObject{name, std::move(*hash), json_non_negative(json_member(value, "size"))});
  }
  return objects;
}

Result<fs::path> asset_object_path(const fs::path& objects_dir, std::string_view hash) {
  auto h2 = safe_file_name(hash.substr(0, 2));
  if (!h2) return std::unexpected(h2.error());
  auto name = safe_file_name(hash);
  if (!name) return std::unexpected(name.error());
  return objects_dir / utf8_path(hash.substr(0, 2)) / utf8_path(hash);
}

std::string asset_object_url(std::string_view h2, std::string_view hash) {
  return fmt::format("{}/{}/{}", kVendorResourcesBaseUrl, h2, hash);
}

namespace {

// Runs check(i) for every i below n on all processors at once.
void for_each_parallel(size_t n, const std::function<void(size_t)>& check) {
  std::atomic<size_t> next = 0;
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) check(i);
  };
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 64);
  std::vector<std::jthread> workers;
  for (size_t t = 1; t < std::min(threads, n); ++t) workers.emplace_back(work);
  work();
}

// True when the object file has the index's size (when it gives one) and
// content whose SHA-1 is the hash that names it.
bool object_intact(const fs::path& file, const AssetObject& object) {
  if (object.size) {
    const auto status = platform::entry_status(file);
    if (!status || status->size != *object.size) return false;
  }
  RunningDigest digest(ChecksumKind::Sha1);
  if (!feed_file(digest, file, kVerifyReadSize)) return false;
  return Checksum{ChecksumKind::Sha1, object.hash}.matches(digest.finish());
}

}  // namespace

Result<std::vector<MissingObject>> filter_missing_files(const std::vector<AssetObject>& objects,
                                                        const fs::path& objects_dir, bool strict) {
  struct Candidate {
    const AssetObject* object;
    fs::path file;
    bool present;
  };
  std::vector<Candidate> candidates;
  std::unordered_set<std::string_view> seen;
  // A first installation has no objects folder: nothing to look for in it.
  const bool folder = platform::entry_status(objects_dir).has_value();
  for (const auto& object : objects) {
    if (!seen.insert(object.hash).second) continue;
    auto file = asset_object_path(objects_dir, object.hash);
    if (!file) return std::unexpected(file.error());
    bool present = folder && platform::entry_status(*file).has_value();
    candidates.push_back({&object, std::move(*file), present});
  }
  // A present object is taken as it is, except during a file check: then its
  // size and, since its name is its SHA-1, its content are checked too, so a
  // damaged object of the right length is repaired as well.
  std::unique_ptr<std::atomic<bool>[]> fetch(new std::atomic<bool>[candidates.size()]);
  for_each_parallel(candidates.size(), [&](size_t i) {
    const Candidate& c = candidates[i];
    bool needed = !c.present;
    if (c.present && strict) needed = !object_intact(c.file, *c.object);
    fetch[i].store(needed);
  });
  std::vector<MissingObject> missing;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!fetch[i].load()) continue;
    const AssetObject& object = *candidates[i].object;
    missing.push_back(MissingObject{object.hash.substr(0, 2), object.hash, object.size});
  }
  return missing;
}

struct AssetsAhead::State {
  fs::path game_dir;
  std::string version_id;
  VersionJson version;
  // The index, when the constructor fetched it (no copy was kept yet).
  std::optional<Result<nlohmann::json>> fetched_index;
  // Raised when the step will not wait any longer: no download starts after it.
  std::atomic<bool> stop{false};

  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex.
  bool listed = false;  // the objects to fetch are known, or `error` is set
  std::optional<std::string> error;
  nlohmann::json index;
  bool marked = false;  // the marker spared the whole check
  size_t all = 1;
  size_t missing = 0;
  size_t arrived = 0;  // downloads ended, those skipped at their start not counted
  size_t failed = 0;   // of those, the ones whose object did not arrive
  // The count of arrivals at which the step's thread has its next progress to
  // send: only then does an arrival wake it, not for every object (a hand-over
  // of the processor per object on a fast line).
  size_t wake_at = 1;
  bool finished = false;
};

namespace {

using AssetsState = AssetsAhead::State;

}  // namespace

std::string missing_assets_text(size_t missing, size_t all) {
  return fmt::format(
      "Не скачались ассеты: {} из {} — игра запустится без части звуков и текстур. "
      "Проверьте интернет: при следующем запуске лаунчер докачает их.",
      missing, all);
}

namespace {

// Fetches the objects, at most 64 at once. A download that finds the launch
// cancelled (or the step gone) at its start makes no request and is not
// counted. True when every object arrived.
bool fetch_objects(const std::vector<MissingObject>& missing, const fs::path& objects_dir,
                   const std::unordered_set<std::string>& folders_made, AssetsState& state) {
  const size_t m = missing.size();
  auto skipped = std::shared_ptr<std::atomic<bool>[]>(new std::atomic<bool>[m]);
  std::vector<Download> downloads;
  for (size_t i = 0; i < m; ++i) {
    skipped[i].store(false);
    const auto& object = missing[i];
    downloads.push_back(Download{
        .url = asset_object_url(object.h2, object.hash),
        .target = objects_dir / utf8_path(object.h2) / utf8_path(object.hash),
        .checksum = Checksum{ChecksumKind::Sha1, object.hash},
        .size = object.size,
        // The listing has just found the object missing (or damaged, in a
        // file check): the download only replaces, it checks nothing first.
        .keep_good_file = false,
        .folder_made = folders_made.contains(object.h2),
        .skip =
            [skipped, i, &state] {
              if (!launch_cancel_flag.load() && !state.stop.load()) return false;
              skipped[i].store(true);
              return true;
            },
    });
  }
  bool all_arrived = true;
  download_all(std::move(downloads),
               DownloadOptions{.concurrency = kAssetConcurrency, .cancel = &launch_cancel_flag},
               [&](size_t i, const Status& result) {
                 if (skipped[i].load()) {
                   all_arrived = false;
                   return;
                 }
                 if (!result) all_arrived = false;
                 bool wake = false;
                 {
                   std::lock_guard lock(state.mutex);
                   ++state.arrived;
                   if (!result) ++state.failed;
                   wake = state.arrived >= state.wake_at;
                 }
                 if (wake) state.changed.notify_all();
               });
  return all_arrived;
}

// Makes the folders of the objects to fetch, each once, ahead of their
// downloads; answers those made. A download whose folder is not among them
// makes it itself (and fails on its own when it cannot).
std::unordered_set<std::string> make_object_folders(const std::vector<MissingObject>& missing,
                                                    const fs::path& objects_dir) {
  std::unordered_set<std::string> made;
  std::unordered_set<std::string> tried;
  for (const auto& object : missing) {
    if (!tried.insert(object.h2).second) continue;
    std::error_code error = platform::create_folders(objects_dir / utf8_path(object.h2));
    if (!error) made.insert(object.h2);
  }
  return made;
}

void publish(AssetsState& state, const std::function<void()>& change) {
  {
    std::lock_guard lock(state.mutex);
    change();
  }
  state.changed.notify_all();
}

// Where the index named by the description is fetched from and kept; the
// failure when the description names none usable.
struct IndexSource {
  std::string url;
  std::string id;
  fs::path copy;
};

Result<IndexSource> index_source(const AssetsState& state) {
  const nlohmann::json& asset_index = json_member(state.version, "assetIndex");
  auto url = json_text(asset_index, "url");
  auto id = json_text(asset_index, "id");
  if (!url || !id) return fail(fmt::format("В описании версии {} нет индекса ассетов", state.version_id));
  if (auto checked = safe_file_name(*id); !checked) return std::unexpected(checked.error());
  return IndexSource{*url, *id,
                     state.game_dir / "assets" / "indexes" / utf8_path(fmt::format("{}.json", *id))};
}

// Everything of the step that touches files and the network, on the fetching thread.
void fetch_assets(AssetsState& state) {
  auto failed = [&](std::string text) {
    publish(state, [&] {
      state.error = std::move(text);
      state.listed = state.finished = true;
    });
  };
  // A cancelled launch ends at its own check; nothing is asked for it.
  if (launch_cancel_flag.load()) return failed(std::string(kLaunchCancelledText));
  auto source = index_source(state);
  if (!source) return failed(source.error());
  const fs::path indexes = source->copy.parent_path();
  const fs::path objects_dir = state.game_dir / "assets" / "objects";
  auto index =
      state.fetched_index ? std::move(*state.fetched_index) : json_cache_first(source->url, source->copy);
  if (!index) return failed(index.error());
  const std::string* id = &source->id;

  const fs::path marker = indexes / utf8_path(fmt::format("{}.done", *id));
  if (platform::entry_status(marker) && verify_in_progress.load() == 0) {
    return publish(state, [&] {
      state.index = std::move(*index);
      state.marked = state.listed = state.finished = true;
    });
  }
  auto objects = read_asset_objects(*index);
  const bool strict = verify_in_progress.load() > 0;
  auto filtered = call_on_blocking_pool([&] { return filter_missing_files(objects, objects_dir, strict); });
  if (!filtered) return failed(filtered.error());
  if (!*filtered) return failed(filtered->error());
  const auto& missing = **filtered;
  publish(state, [&] {
    state.index = std::move(*index);
    state.all = std::max<size_t>(objects.size(), 1);
    state.missing = missing.size();
    state.listed = true;
  });
  auto folders = call_on_blocking_pool([&] { return make_object_folders(missing, objects_dir); });
  const std::unordered_set<std::string> folders_made =
      folders ? std::move(*folders) : std::unordered_set<std::string>();
  if (fetch_objects(missing, objects_dir, folders_made, state)) (void)write_file_atomic(marker, "ok");
  publish(state, [&] { state.finished = true; });
}

// The step from its first check on: waits for the fetching thread and sends
// the progress as the objects arrive.
Result<std::optional<fs::path>> finish_asset_step(AssetsState& state, EventSink& app) {
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.listed; });
  if (state.error) return std::unexpected(*state.error);
  if (!state.marked) {
    const size_t m = state.missing;
    const size_t all = state.all;
    if (m > 0) {
      lock.unlock();
      emit_launch_progress(app, "assets", 55, fmt::format("Ассеты игры: докачиваем {}…", m));
      lock.lock();
    }
    const size_t every = std::max<size_t>(1, m / 20);
    for (size_t k = 0;;) {
      // The next progress to send, or the end (past the last object).
      state.wake_at = std::max(k + 1, std::min(m, (k / every + 1) * every));
      state.changed.wait(lock, [&] { return state.arrived >= state.wake_at || state.finished; });
      const size_t arrived = state.arrived;
      const bool finished = state.finished;
      lock.unlock();
      for (++k; k <= arrived; ++k) {
        if (k % every == 0 || k == m) {
          float pct = 55 + 30 * static_cast<float>(k) / static_cast<float>(m);
          emit_launch_progress(app, "assets", pct, fmt::format("Ассеты {}/{}", all - m + k, all));
        }
      }
      k = arrived;
      lock.lock();
      if (finished && state.arrived == k) break;
    }
    const size_t failed = state.failed;
    lock.unlock();
    // The installation goes on without them (the marker stays unwritten, so
    // the next one looks again), but the player is told how many are missing:
    // on the play bar, and as the launch's warning, which the page keeps in
    // view after the next steps' progress has replaced the bar's text.
    if (failed > 0) {
      launcher_log(fmt::format("ассеты: не скачались {} из {}, метка готовности не записана", failed, all));
      const std::string text = missing_assets_text(failed, all);
      emit_launch_progress(app, "assets", 85, text);
      try {
        app.emit("launch-warning", nlohmann::json(text).dump());
      } catch (...) {
        // A warning that cannot be delivered changes nothing about the install.
      }
    }
    if (auto go_on = check_launch_cancelled(); !go_on) return std::unexpected(go_on.error());
    lock.lock();
  }
  const nlohmann::json& index = state.index;
  const bool legacy = json_member(index, "virtual") == true || json_member(index, "map_to_resources") == true;
  if (!legacy) return std::optional<fs::path>();
  lock.unlock();
  emit_launch_progress(app, "assets", 86, "Раскладываем ассеты старой версии…");
  const std::string id = *json_text(json_member(state.version, "assetIndex"), "id");
  auto laid = call_on_blocking_pool([&] { return layout_legacy_assets(state.game_dir, index, id); });
  if (!laid) return std::unexpected(laid.error());
  if (!*laid) return std::unexpected(laid->error());
  return std::optional<fs::path>(std::move(**laid));
}

}  // namespace

AssetsAhead::AssetsAhead(fs::path game_dir, std::string version_id, VersionJson version)
    : state_(std::make_shared<State>()) {
  state_->game_dir = std::move(game_dir);
  state_->version_id = std::move(version_id);
  state_->version = std::move(version);
  // With no copy of the index yet, it is fetched here, on the connection that
  // just brought the description and before the next steps open theirs: the
  // objects, the longest part of an installation, can only start after it.
  if (auto source = index_source(*state_); source && !launch_cancel_flag.load()) {
    if (!platform::entry_status(source->copy)) {
      try {
        state_->fetched_index = json_cache_first(source->url, source->copy);
      } catch (const std::exception&) {
        // The thread asks again and reports what it meets.
      }
    }
  }
  thread_ = std::jthread([state = state_] {
    try {
      fetch_assets(*state);
    } catch (const std::exception& error) {
      publish(*state, [&] {
        state->error = background_task_failure_text(error.what());
        state->listed = state->finished = true;
      });
    }
  });
}

AssetsAhead::~AssetsAhead() {
  state_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

Result<std::optional<fs::path>> install_assets(AssetsAhead& ahead, EventSink& app) {
  emit_launch_progress(app, "assets", 55, "Ассеты игры…");
  if (auto go_on = check_launch_cancelled(); !go_on) return std::unexpected(go_on.error());
  return finish_asset_step(ahead.state(), app);
}

Result<std::optional<fs::path>> install_assets(const fs::path& game_dir, std::string_view version_id,
                                               EventSink& app, const VersionJson& version) {
  emit_launch_progress(app, "assets", 55, "Ассеты игры…");
  if (auto go_on = check_launch_cancelled(); !go_on) return std::unexpected(go_on.error());
  AssetsAhead ahead(game_dir, std::string(version_id), version);
  return finish_asset_step(ahead.state(), app);
}

}  // namespace zelvik
