#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

inline constexpr std::chrono::seconds kRemoteSha1Timeout{15};
// A ".sha1" file is one digest and perhaps a file name; anything longer is not one.
inline constexpr uint64_t kRemoteSha1SizeLimit = 64 * 1024;
inline constexpr std::string_view kUnreadableSha1Text = "контрольная сумма нечитаема";

// The first whitespace-separated word of the text, lower-cased, when it is
// exactly 40 hexadecimal digits.
std::optional<std::string> is_sha1_hex(std::string_view text);

// Reads the ".sha1" file at `url` with one GET (15 s for all of it): the
// SHA-1 it holds; nothing when the server answers 404 or 410 (it publishes
// none); an error for a transport failure, any other status outside 2xx, an
// unreadable body or a body that holds no SHA-1.
Result<std::optional<std::string>> fetch_remote_sha1(const std::string& url);

}  // namespace zelvik
