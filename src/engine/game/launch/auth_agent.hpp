#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "engine/core/download/download_set.hpp"
#include "engine/core/json/json_fetch.hpp"

namespace zelvik {

// Files of the authentication agent in the folder `agents` of the data folder.
inline constexpr const char* kAgentsFolder = "agents";
inline constexpr const char* kAgentJarFile = "authlib-injector.jar";
inline constexpr const char* kAgentVersionFile = "authlib-injector.version";
inline constexpr const char* kAgentMetadataCacheFile = "authlib-injector.latest.json";
inline constexpr const char* kAgentDownloadFile = "authlib-injector.jar.next";

// The pinned release used when the publisher's metadata names nothing usable:
// authlib-injector 1.2.8, its published SHA-256 and size.
inline constexpr std::string_view kPinnedAgentSha256 =
    "9c7f4343e6c82034958ffb48c14a2cb0c85928be7283103ce17da00c6d5a7b10";
inline constexpr uint64_t kPinnedAgentSize = 349'681;

// Where the agent comes from.
struct AuthAgentSource {
  std::string metadata_url;
  std::string pinned_url;
  std::string pinned_sha256;
  uint64_t pinned_size = 0;
  // The publisher's hosts and the pinned release above.
  static AuthAgentSource real();
};

struct AuthAgentSeams {
  AuthAgentSource source = AuthAgentSource::real();
  JsonFetchSeams json = {};
  RetryWaitFn retry_wait = real_retry_wait;
  static AuthAgentSeams real() { return {}; }
};

// Makes sure a readable agent jar is in the data folder and answers its path:
// a damaged jar is removed; the build the publisher's metadata names is
// downloaded when it differs from the recorded one; without a jar and without
// usable metadata, the pinned release. A jar that is there stays in use when
// the metadata names no usable download or a download fails.
Result<std::filesystem::path> prepare_auth_agent(const AuthAgentSeams& seams = AuthAgentSeams::real());

// The two JVM options that start the game with the agent pointed at the
// account server: the server's metadata prefetched (compact JSON in Base64)
// and "-javaagent:<jar>=<account_url>".
Result<std::pair<std::string, std::string>> auth_agent_options(std::string_view account_url,
                                                               const AuthAgentSeams& seams = AuthAgentSeams::real());

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64_text(std::string_view bytes);

}  // namespace zelvik
