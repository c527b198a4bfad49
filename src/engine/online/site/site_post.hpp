#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/target_platform.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/online/site/site_post_times.hpp"

namespace zelvik {

// Posted to kSiteBaseUrl followed directly by this path.
inline constexpr std::string_view kSitePostPath = "/api/launcher/post";

inline constexpr size_t kSitePostBodyLimit = 61440;
inline constexpr uint64_t kSiteReplyLimit = 65536;
inline constexpr std::chrono::seconds kSitePostTimeout{10};

inline constexpr std::string_view kSitePostTooLargeText = "слишком большой отчёт";
inline constexpr std::string_view kSitePostTooOftenText = "Слишком часто — попробуйте через минуту.";
// The tag of the site client's lines in the update log.
inline constexpr std::string_view kSiteLogTag = "[сайт] ";

// The envelope (SitePost) of one message: the kind, the launcher's version,
// the platform word and the kind's data, members in name order.
nlohmann::json site_envelope(std::string_view kind, nlohmann::json data,
                             const Platform& platform = host_platform());

// What a post draws on; tests pass a limiter on a fake clock.
struct SitePostSeams {
  SitePostTimes* times = &site_post_times();
};

// Posts the envelope to the site and reads its short answer: the site's number
// for the stored post (0 when it gives none that fits), or the text for the
// player. Refuses a body over 61,440 bytes and an eleventh post within 60 s
// without sending; writes one line to the update log once the site answered.
// Blocks for at most the 10-second limit; callers run it on a worker.
Result<int64_t> site_post(std::string_view kind, nlohmann::json data, const SitePostSeams& seams = {});

}  // namespace zelvik
