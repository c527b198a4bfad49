#include "engine/game/launch/auth_agent.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <optional>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/download.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/json_cache.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  const auto status = platform::entry_status(path);
  return status && status->kind == platform::EntryKind::File;
}

// What to download and what to record for it.
struct AgentCandidate {
  std::string url;
  std::string sha256;
  std::optional<uint64_t> size;
  std::string version;
};

bool is_hex_digest(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The metadata's download when it names an https address and a well-formed
// digest; nothing otherwise.
std::optional<AgentCandidate> metadata_candidate(const std::optional<nlohmann::json>& metadata,
                                                 const std::string& build) {
  if (!metadata || !metadata->is_object()) return std::nullopt;
  const auto url = metadata->find("download_url");
  if (url == metadata->end() || !url->is_string()) return std::nullopt;
  const auto& address = url->get_ref<const std::string&>();
  if (address.size() < 8 || !address.starts_with("https://")) return std::nullopt;
  const auto checksums = metadata->find("checksums");
  if (checksums == metadata->end() || !checksums->is_object()) return std::nullopt;
  const auto sha256 = checksums->find("sha256");
  if (sha256 == checksums->end() || !is_hex_digest(*sha256)) return std::nullopt;
  return AgentCandidate{address, sha256->get<std::string>(), std::nullopt, build};
}

// The build number as decimal text; empty for anything but an unsigned integer.
std::string build_number(const std::optional<nlohmann::json>& metadata) {
  if (!metadata || !metadata->is_object()) return {};
  const auto build = metadata->find("build_number");
  if (build == metadata->end() || !build->is_number_unsigned()) return {};
  return std::to_string(build->get<uint64_t>());
}

}  // namespace

AuthAgentSource AuthAgentSource::real() {
  return {.metadata_url = std::string(kAgentMetadataUrl),
          .pinned_url = std::string(kAgentPinnedReleaseUrl),
          .pinned_sha256 = std::string(kPinnedAgentSha256),
          .pinned_size = kPinnedAgentSize};
}

Result<fs::path> prepare_auth_agent(const AuthAgentSeams& seams) {
  const fs::path folder = data_dir() / utf8_path(kAgentsFolder);
  std::error_code error = platform::create_folders(folder);
  if (error) return fail(io_error_text("Агент скинов", folder, error));
  const fs::path jar = folder / utf8_path(kAgentJarFile);
  const fs::path version_file = folder / utf8_path(kAgentVersionFile);
  const fs::path next = folder / utf8_path(kAgentDownloadFile);

  if (is_file(jar) && !zip_readable(jar)) {
    platform::remove_file(jar);
    platform::remove_file(version_file);
  }
  const bool have_jar = is_file(jar);

  std::optional<nlohmann::json> metadata;
  auto fetched = have_jar ? json_prefer_fresh(seams.source.metadata_url,
                                              folder / utf8_path(kAgentMetadataCacheFile), seams.json)
                          : fetch_json(seams.source.metadata_url, seams.json);
  if (fetched) metadata = std::move(*fetched);

  const std::string build = build_number(metadata);
  std::string installed;
  if (auto text = read_whole_file(version_file); text && *text) installed = **text;
  if (have_jar && (build.empty() || build == installed)) return jar;

  auto candidate = metadata_candidate(metadata, build);
  if (!candidate) {
    // A jar that reads stays in use: replacing a newer build with the older
    // pinned release at every launch would only go backwards.
    if (have_jar) return jar;
    candidate = AgentCandidate{seams.source.pinned_url, seams.source.pinned_sha256, seams.source.pinned_size, ""};
  }

  platform::remove_file(next);
  auto downloaded = download_file(candidate->url, next, Checksum{ChecksumKind::Sha256, candidate->sha256},
                                  candidate->size, &launch_cancel_flag, seams.retry_wait);
  std::string failure;
  if (downloaded) {
    if (auto renamed = real_rename(next, jar); !renamed) {
      write_whole_file(version_file, candidate->version);
      return jar;
    } else {
      failure = system_error_text(renamed);
    }
  } else {
    failure = downloaded.error();
  }
  platform::remove_file(next);
  if (is_file(jar)) return jar;
  return fail(std::move(failure));
}

Result<std::pair<std::string, std::string>> auth_agent_options(std::string_view account_url,
                                                               const AuthAgentSeams& seams) {
  auto jar = prepare_auth_agent(seams);
  if (!jar) return fail(fmt::format("Не удалось подготовить вход в игру (authlib-injector): {}", jar.error()));
  auto metadata = fetch_json(std::string(account_url), seams.json);
  if (!metadata) return fail(fmt::format("Сервер ZELVIK ID не ответил: {}", metadata.error()));
  return std::pair{fmt::format("-Dauthlibinjector.yggdrasil.prefetched={}", base64_text(metadata->dump())),
                   fmt::format("-javaagent:{}={}", path_text(*jar), account_url)};
}

std::string base64_text(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace zelvik
