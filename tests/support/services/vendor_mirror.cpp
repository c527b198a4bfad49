/*
 * Rebuilds one game version's downloads from stored metadata, with made-up bytes in place of the
 * real files and hashes and sizes rewritten to fit. Work runs from the leaves up, from libraries
 * and assets to the asset index, the description and the manifest, because each document holds the
 * hash of what lies below it. add_file() fills the maps of bodies before the server starts, and
 * answer() reads them without a lock. mutex_ guards what requests change: the counters, the forced
 * statuses and the gathering of parallel requests.
 */
#include "support/services/vendor_mirror.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/utf8_path.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"

namespace zelvik::test {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestUrl = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";

nlohmann::json read_fixture(const fs::path& relative) {
  return nlohmann::json::parse(read_file(fs::path(ZELVIK_FIXTURES_DIR) / relative));
}

// `size` bytes that differ for every seed: the seed's text first, then pseudo
// random bytes from a place of make_body's block that the seed chooses.
std::string synthetic_bytes(std::string_view seed, size_t size) {
  // Made once and shared by all files, so a large mirror mostly copies from one block and does not
  // generate each body.
  static const std::string block = make_body(4 * 1024 * 1024 + 7);
  // A size below the seed's length keeps only the seed's start, so the result has exactly `size`
  // bytes.
  std::string bytes(seed.substr(0, size));
  // std::hash promises equal results only within one run, so the bytes and their SHA-1 may change
  // between runs and cannot be written into a test as constants.
  size_t offset = std::hash<std::string_view>{}(seed) % block.size();
  while (bytes.size() < size) {
    size_t take = std::min(size - bytes.size(), block.size() - offset);
    bytes.append(block, offset, take);
    // Only the first piece starts at the chosen place; later ones begin at the block's start, so
    // any size can be filled.
    offset = 0;
  }
  return bytes;
}

// A jar of about `size` bytes. A native jar ("natives-…" classifier) holds a
// native file for its system besides META-INF, as the vendor's do.
std::string synthetic_jar(std::string_view url, std::string_view classifier, size_t size) {
  std::string stem(url.substr(url.rfind('/') + 1));
  stem = stem.substr(0, stem.rfind('.'));
  // About 400 bytes are left for the manifest and the archive's own records: a size of 1200 gives
  // a payload of 800. At 400 or below the subtraction would reach zero or wrap, so 64 is used.
  const size_t payload = size > 400 ? size - 400 : 64;
  std::vector<ArchiveEntry> entries{file_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n")};
  if (classifier.starts_with("natives-linux")) {
    entries.push_back(file_entry(fmt::format("lib{}.so", stem), synthetic_bytes(url, payload)));
    // A second library inside META-INF shows whether unpacking leaves that directory out.
    entries.push_back(file_entry(fmt::format("META-INF/lib{}-skipped.so", stem), "not unpacked"));
  } else if (classifier.starts_with("natives-windows")) {
    entries.push_back(file_entry(fmt::format("{}.dll", stem), synthetic_bytes(url, payload)));
  } else if (classifier.starts_with("natives-osx") || classifier.starts_with("natives-macos")) {
    entries.push_back(file_entry(fmt::format("lib{}.dylib", stem), synthetic_bytes(url, payload)));
  } else {
    entries.push_back(file_entry(fmt::format("{}/Main.class", stem), synthetic_bytes(url, payload)));
  }
  return zip_bytes(entries);
}

// "https://host/path" → "/path".
std::string_view path_of(std::string_view url) {
  // The address must have a path after its host; without one find() gives npos and substr()
  // throws.
  url.remove_prefix(url.find("//") + 2);
  return url.substr(url.find('/'));
}

// The host a request was sent to, from its Host header.
std::string request_host(const FixtureRequest& request) {
  std::string host = request.header("Host").value_or("");
  if (host.ends_with(":443")) host.resize(host.size() - 4);
  return host;
}

}  // namespace

const std::vector<std::string>& VendorMirror::host_names() {
  static const std::vector<std::string> kHosts{
      "piston-meta.mojang.com", "piston-data.mojang.com",  "launchermeta.mojang.com",
      "launcher.mojang.com",    "libraries.minecraft.net", "resources.download.minecraft.net",
  };
  return kHosts;
}

std::string VendorMirror::manifest_url() { return std::string(kManifestUrl); }

// The description is finished first, because its exact text is hashed into the manifest. The
// manifest is written out last, after its "sha1" and "latest" fields have changed.
VendorMirror::VendorMirror(std::string_view version_id, VendorMirrorOptions options)
    : version_id_(version_id), options_(std::move(options)) {
  nlohmann::json manifest = read_fixture("mojang/version_manifest_v2.json");
  build_description(
      read_fixture(fs::path("mojang/versions") / utf8_path(fmt::format("{}.json", version_id))));

  // One string is both hashed and served. Writing the JSON out again with another indent would
  // give other bytes and break the hash.
  const std::string description_bytes = description_.dump(4);
  for (auto& entry : manifest["versions"]) {
    // The description is served at the address the manifest gives for this id. An id the manifest
    // lacks gets no address, and description_url() then throws.
    if (entry["id"] != version_id_) continue;
    entry["sha1"] = sha1_of(description_bytes);
    add_file(entry["url"].get<std::string>(), description_bytes);
  }
  if (options_.latest_release) manifest["latest"]["release"] = *options_.latest_release;
  add_file(manifest_url(), manifest.dump());

  server_ = std::make_unique<FixtureServer>(FixtureServer::Options{
      .host_names = host_names(),
      .requests_per_connection = options_.requests_per_connection,
  });
  server_->fallback([this](const FixtureRequest& request) { return answer(request); });
  scope_ = std::make_unique<HttpTestScope>();
  for (const auto& host : host_names()) scope_->route(host + ":443", server_->port());
}

// The routes go before the server, so that no vendor name leads to a closed port, and the server
// goes before the maps its fallback reads.
VendorMirror::~VendorMirror() {
  scope_.reset();
  server_.reset();
}

// Both maps share one string, so a body is held once. by_path_ ignores the host: of two addresses
// with the same path, the later one added is found there.
void VendorMirror::add_file(const std::string& url, std::string bytes) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  bodies_[url] = shared;
  by_path_[std::string(path_of(url))] = std::move(shared);
}

// Drops the vendor's host, so such a request misses in bodies_ and answer() finds the file through
// by_path_.
std::string VendorMirror::loopback_url(std::string_view url) const { return server_->url(path_of(url)); }

// Puts synthetic bytes at the entry's "url" and rewrites its "sha1" and "size".
std::string VendorMirror::rewrite_download(nlohmann::json& entry, std::string bytes) {
  const std::string url = entry["url"].get<std::string>();
  // Taken before `bytes` is moved away below.
  std::string sha1 = sha1_of(bytes);
  entry["sha1"] = sha1;
  entry["size"] = bytes.size();
  // An address met a second time keeps its first bytes and its single place in files_.
  if (!bodies_.contains(url)) {
    files_.push_back(MirrorFile{url, bytes.size(), sha1});
    add_file(url, std::move(bytes));
  }
  return sha1;
}

void VendorMirror::build_description(const nlohmann::json& original) {
  description_ = original;
  auto size_of = [&](const nlohmann::json& entry, size_t small) -> size_t {
    if (!options_.real_sizes || !entry.contains("size")) return small;
    return entry["size"].get<size_t>();
  };
  for (auto& library : description_["libraries"]) {
    // Libraries without downloads stay in the description unchanged and get no file.
    if (!library.contains("downloads")) continue;
    auto& downloads = library["downloads"];
    if (downloads.contains("artifact") && downloads["artifact"].contains("url")) {
      auto& artifact = downloads["artifact"];
      const std::string url = artifact["url"];
      rewrite_download(artifact, synthetic_jar(url, "", size_of(artifact, 1200)));
    }
    if (downloads.contains("classifiers")) {
      for (auto& [classifier, entry] : downloads["classifiers"].items()) {
        if (!entry.contains("url")) continue;
        const std::string url = entry["url"];
        rewrite_download(entry, synthetic_jar(url, classifier, size_of(entry, 1500)));
      }
    }
  }
  for (auto& [name, entry] : description_["downloads"].items()) {
    const std::string url = entry["url"];
    // Only the client follows the size option; the other downloads get 256 bytes in either case.
    size_t size = name == "client" ? size_of(entry, 4096) : 256;
    // A jar given by the test is served as it is, and its own length goes into the description
    // even when real sizes are asked for.
    if (name == "client" && options_.client_jar) {
      rewrite_download(entry, *options_.client_jar);
    } else {
      rewrite_download(entry, name == "client" ? synthetic_jar(url, "", size) : synthetic_bytes(url, size));
    }
  }
  if (description_.contains("logging")) {
    auto& file = description_["logging"]["client"]["file"];
    rewrite_download(
        file, fmt::format("<Configuration><!-- {} --></Configuration>\n", file["id"].get<std::string>()));
  }
  const std::string index_id = description_["assetIndex"]["id"];
  const fs::path real_index =
      fs::path(ZELVIK_FIXTURES_DIR) / "mojang/assets" / utf8_path(fmt::format("{}.json", index_id));
  // Without a stored index the null value tells build_asset_index() to invent the objects.
  build_asset_index(fs::exists(real_index) ? read_fixture(fs::path("mojang/assets") / real_index.filename())
                                           : nlohmann::json());
  auto& asset_index = description_["assetIndex"];
  // The index is complete by now, so this text can be hashed, measured and served as one.
  const std::string index_bytes = asset_index_.dump();
  asset_index["sha1"] = sha1_of(index_bytes);
  asset_index["size"] = index_bytes.size();
  // Added up again because the object sizes were rewritten. It runs over names, so an object
  // shared by two names counts twice.
  uint64_t total = 0;
  for (const auto& [name, object] : asset_index_["objects"].items()) total += object["size"].get<uint64_t>();
  asset_index["totalSize"] = total;
  add_file(asset_index["url"].get<std::string>(), index_bytes);
}

void VendorMirror::build_asset_index(const nlohmann::json& reference) {
  nlohmann::json objects = nlohmann::json::object();
  if (reference.is_object()) {
    objects = reference["objects"];
  } else {
    // Names and sizes of the kind a modern index has, sizes varied about the
    // average the total asks for.
    const size_t n = options_.synthetic_assets;
    uint64_t weights = 0;
    // Spreads the asked total over weights from 1 to 199. With two objects the weights are 1 and
    // 159, so a total of 16000 gives sizes of 100 and 15900. The floor of 64 bytes can lift the
    // real sum above the total.
    for (size_t i = 0; i < n; ++i) weights += 1 + (i * 7919) % 199;
    for (size_t i = 0; i < n; ++i) {
      uint64_t size =
          std::max<uint64_t>(64, options_.synthetic_asset_bytes * (1 + (i * 7919) % 199) / weights);
      std::string name = fmt::format("minecraft/sounds/synthetic/object-{:05}.ogg", i);
      // This hash is only a unique seed; the loop below replaces it with the hash of the bytes
      // made from it.
      objects[name] = {{"hash", sha1_of(name)}, {"size", size}};
    }
  }
  // Cut before any bytes are made, so dropped objects are never served. JSON objects iterate in
  // name order, so the first names in that order stay.
  if (options_.asset_limit && objects.size() > *options_.asset_limit) {
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [name, object] : objects.items()) {
      if (kept.size() == *options_.asset_limit) break;
      kept[name] = object;
    }
    objects = std::move(kept);
  }
  // Objects that share a hash in the index share their synthetic bytes too.
  std::map<std::string, std::pair<std::string, uint64_t>> renamed;
  for (auto& [name, object] : objects.items()) {
    const std::string old_hash = object["hash"];
    auto it = renamed.find(old_hash);
    if (it == renamed.end()) {
      const uint64_t real_size = object["size"].get<uint64_t>();
      // Stored sizes shrink to between 16 and 1024 bytes unless real ones are asked for: 5000
      // becomes 16 + 964 = 980. Invented sizes are kept, since the options already chose them.
      const size_t size = options_.real_sizes || !reference.is_object() ? real_size : 16 + real_size % 1009;
      std::string bytes = synthetic_bytes(old_hash, size);
      std::string hash = sha1_of(bytes);
      // Objects lie in a directory named by the first two digits of their hash, so the new hash
      // also decides the address.
      std::string url =
          fmt::format("https://resources.download.minecraft.net/{}/{}", hash.substr(0, 2), hash);
      files_.push_back(MirrorFile{url, bytes.size(), hash});
      add_file(url, std::move(bytes));
      it = renamed.emplace(old_hash, std::pair{hash, size}).first;
    }
    object["hash"] = it->second.first;
    object["size"] = it->second.second;
  }
  asset_index_ = nlohmann::json::object();
  asset_index_["objects"] = std::move(objects);
  if (reference.is_object()) {
    // Copied only when present, so an index without these flags stays without them.
    for (const char* flag : {"virtual", "map_to_resources"}) {
      if (reference.contains(flag)) asset_index_[flag] = reference[flag];
    }
  }
  // The vendor's legacy index carries "virtual": true; the stored copy lost it.
  if (description_["assetIndex"]["id"] == "legacy") asset_index_["virtual"] = true;
}

// Reads the manifest as served, so the result is the address a client would find there.
std::string VendorMirror::description_url() const {
  const nlohmann::json manifest = nlohmann::json::parse(*bodies_.at(manifest_url()));
  for (const auto& entry : manifest["versions"]) {
    if (entry["id"] == version_id_) return entry["url"];
  }
  throw std::logic_error("the mirror's version is not in its manifest");
}

// Takes the full vendor address only; a loopback address is not found here. The reference stays
// valid while the mirror keeps the file.
const std::string& VendorMirror::body(std::string_view url) const {
  auto it = bodies_.find(url);
  if (it == bodies_.end()) throw std::out_of_range(fmt::format("the mirror serves nothing at {}", url));
  return *it->second;
}

std::vector<MirrorFile> VendorMirror::files() const { return files_; }

void VendorMirror::set_status(std::string_view url, int status) {
  std::lock_guard lock(mutex_);
  if (status == 0) {
    statuses_.erase(std::string(url));
  } else {
    statuses_[std::string(url)] = status;
  }
}

// Decides the reply in three stages: count and perhaps gather under the lock, wait and look up the
// body outside it, then lock again to leave the in-flight count.
Reply VendorMirror::answer(const FixtureRequest& request) {
  const std::string host = request_host(request);
  const std::string url = fmt::format("https://{}{}", host, request.path);
  std::optional<int> status;
  {
    std::unique_lock lock(mutex_);
    ++counts_[url];
    ++host_counts_[host];
    // Counted until the end of the function, so requests held by the gathering or the delay
    // overlap and show in the peak.
    size_t now = ++in_flight_[host];
    peaks_[host] = std::max(peaks_[host], now);
    if (auto it = statuses_.find(url); it != statuses_.end()) status = it->second;
    // Holds a host's first requests until enough are in flight together. With a count of 4, three
    // wait and the fourth sets the flag and wakes them; later requests pass at once. The wait
    // gives up the mutex, without which the fourth could not get in.
    if (options_.gather && options_.gather->host == host && !gathered_hosts_[host]) {
      if (now >= options_.gather->count) {
        gathered_hosts_[host] = true;
        gathered_.notify_all();
      } else {
        gathered_.wait_for(lock, std::chrono::seconds(10), [&] { return gathered_hosts_[host]; });
        // After ten seconds a waiter goes on alone and opens the gate for later requests, so a
        // client that never sends enough in parallel is slowed but not stuck.
        gathered_hosts_[host] = true;
      }
    }
  }
  // The latency of a distant server; part of the mirror, not of a test's timing.
  if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
  Reply reply;
  std::shared_ptr<const std::string> body;
  // The full address is tried first, the bare path second for requests sent to the loopback
  // address.
  if (auto it = bodies_.find(url); it != bodies_.end()) {
    body = it->second;
  } else if (auto by_path = by_path_.find(request.path); by_path != by_path_.end()) {
    body = by_path->second;
  }
  // A forced status wins even where a body exists, and also where none does.
  if (status) {
    reply = Reply::text(*status, "");
  } else if (!body) {
    reply = Reply::text(404, "not found");
  } else {
    // Hands over the shared string without copying it, so many replies can send one large file at
    // once.
    reply.shared_body = std::move(body);
    reply.piece_size = 256 * 1024;
  }
  std::lock_guard lock(mutex_);
  // The count falls when the reply is made, not when it has been sent, so the peak measures
  // overlapping calls of this function.
  --in_flight_[host];
  return reply;
}

size_t VendorMirror::count(std::string_view url) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(url);
  return it == counts_.end() ? 0 : it->second;
}

size_t VendorMirror::count_host(std::string_view host) const {
  std::lock_guard lock(mutex_);
  auto it = host_counts_.find(host);
  return it == host_counts_.end() ? 0 : it->second;
}

size_t VendorMirror::count_all() const {
  std::lock_guard lock(mutex_);
  size_t all = 0;
  for (const auto& [host, n] : host_counts_) all += n;
  return all;
}

// The highest overlap seen so far; it never falls, and a host not asked yet gives 0.
size_t VendorMirror::peak_in_flight(std::string_view host) const {
  std::lock_guard lock(mutex_);
  auto it = peaks_.find(host);
  return it == peaks_.end() ? 0 : it->second;
}

}  // namespace zelvik::test
