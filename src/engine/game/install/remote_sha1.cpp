/*
 * Fetches a published SHA-1 file and reduces it to a bare lower-case digest. fetch_remote_sha1
 * sends the request, sorts the status codes, reads a bounded body, decodes it by the charset that
 * charset_of finds in the header, and lets is_sha1_hex pick out the digest. The result has three
 * outcomes that callers must keep apart: a digest, a successful empty value, and an error.
 */
#include "engine/game/install/remote_sha1.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/text.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/net/network_error.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";

// The "charset" parameter of a Content-Type value, unquoted.
std::optional<std::string> charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  // The lowered copy serves the search alone; the value is cut from the original at the same
  // offset, 8 being the length of "charset=". For example, 'text/plain; Charset="UTF-8"; x=1' is
  // cut at the semicolon and loses its quotes, leaving "UTF-8".
  std::string lowered = ascii_lower(*content_type);
  size_t at = lowered.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  std::string value = content_type->substr(at + 8);
  value = value.substr(0, value.find(';'));
  std::erase(value, '"');
  while (!value.empty() && kWhiteSpace.find(value.back()) != std::string_view::npos) value.pop_back();
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> is_sha1_hex(std::string_view text) {
  size_t begin = text.find_first_not_of(kWhiteSpace);
  if (begin == std::string_view::npos) return std::nullopt;
  text.remove_prefix(begin);
  // For "<digest>  name.jar" the word ends at the first space; without white space it is the rest
  // of the text.
  std::string word(text.substr(0, text.find_first_of(kWhiteSpace)));
  if (word.size() != 40 ||
      !std::ranges::all_of(word, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return ascii_lower(word);
}

Result<std::optional<std::string>> fetch_remote_sha1(const std::string& url) {
  auto response = http_client()->send(
      HttpRequest{.url = url,
                  .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRemoteSha1Timeout),
                  .cancel = &launch_cancel_flag});
  if (!response) return fail(network_error_text(response.error()));
  const int status = response->status();
  // An empty success, not an error: the server has said that it publishes no digest.
  if (status == 404 || status == 410) return std::optional<std::string>();
  if (status < 200 || status > 299) return fail(fmt::format("{} → {}", url, response->status_text()));
  auto body = read_body_limited(*response, kRemoteSha1SizeLimit);
  if (!body) return fail(fmt::format("{}: {}", url, body.error()));
  std::string text = std::move(*body);
  if (auto charset = charset_of(response->header("Content-Type"))) {
    // With a missing or unknown charset the bytes are examined as they came.
    if (is_known_charset(*charset)) text = decode_charset(text, charset->c_str());
  }
  auto sha1 = is_sha1_hex(text);
  if (!sha1) return fail(std::string(kUnreadableSha1Text));
  return sha1;
}

}  // namespace zelvik
