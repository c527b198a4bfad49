#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// Asset object downloads in flight at once.
inline constexpr size_t kAssetConcurrency = 64;

// One usable entry of an asset index: its name, its hash (at least two bytes,
// the first two whole characters) and its size when that is a non-negative integer.
struct AssetObject {
  std::string name;
  std::string hash;
  std::optional<uint64_t> size;
};

// An object to fetch: the first two bytes of its hash, the hash, and its
// size where the index gives one (the download then starts the largest first
// and splits a large object across connections).
struct MissingObject {
  std::string h2;
  std::string hash;
  std::optional<uint64_t> size;

  bool operator==(const MissingObject&) const = default;
};

// What the play bar shows at the end of the asset step when `missing` of
// the index's `all` objects did not arrive.
std::string missing_assets_text(size_t missing, size_t all);

// The usable entries of the index's "objects", in ascending byte order of their names.
std::vector<AssetObject> read_asset_objects(const nlohmann::json& index);

// objects/<h2>/<hash>, where h2 and the hash must each pass as a file name.
Result<std::filesystem::path> asset_object_path(const std::filesystem::path& objects_dir,
                                                std::string_view hash);

// "<resources host>/<h2>/<hash>".
std::string asset_object_url(std::string_view h2, std::string_view hash);

// The objects to fetch, in list order, each hash once: those missing from
// objects/<h2>/<hash>; in strict mode (a file check runs) also those present
// with another size than the index gives or with content whose SHA-1 is not
// the hash that names them. Fails only on a hash that cannot name a file.
Result<std::vector<MissingObject>> filter_missing_files(const std::vector<AssetObject>& objects,
                                                        const std::filesystem::path& objects_dir,
                                                        bool strict);

// The asset step: the index, the missing objects (at most 64 at once, progress
// under the stage "assets" from 55 to 85 %), the done-marker, and for an index
// that asks for it the legacy layout, whose folder is the result.
Result<std::optional<std::filesystem::path>> install_assets(const std::filesystem::path& game_dir,
                                                            std::string_view version_id, EventSink& app,
                                                            const VersionJson& version);

// The asset step's files fetched underneath the steps before it: from its
// start, a thread of its own reads the index, lists the missing objects and
// downloads them, exactly as the step would. Nothing of it reaches the page;
// the step itself (install_assets below) waits for it and sends the progress
// in its own place, each object counted once it is in place.
class AssetsAhead {
 public:
  AssetsAhead(std::filesystem::path game_dir, std::string version_id, VersionJson version);
  // Starts no further download and waits for those running.
  ~AssetsAhead();
  AssetsAhead(const AssetsAhead&) = delete;
  AssetsAhead& operator=(const AssetsAhead&) = delete;

  // What the fetching thread and the step share.
  struct State;
  State& state() { return *state_; }

 private:
  std::shared_ptr<State> state_;
  std::jthread thread_;
};

// The asset step over files already being fetched by `ahead`: the same events,
// checks and result as the other form.
Result<std::optional<std::filesystem::path>> install_assets(AssetsAhead& ahead, EventSink& app);

}  // namespace zelvik
