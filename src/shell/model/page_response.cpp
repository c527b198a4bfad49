/*
 * Looks the path up among the embedded assets, unpacks the match, and picks the status by which of
 * these two steps failed.
 */
#include "shell/model/page_response.hpp"

#include <optional>
#include <span>
#include <utility>

namespace zelvik {

PageResponse page_asset_response(const AppContext& context, std::string path, bool page_origin) {
  if (path.empty() || path == "/") path = "/" + context.main_window.page;
  const EmbeddedAsset* asset = page_origin ? find_asset(context.assets, path) : nullptr;
  std::optional<std::string> bytes;
  if (asset) {
    if (auto unpacked = unpack_asset(*asset)) bytes = std::move(*unpacked);
  }
  // Script hashes join the policy only for an HTML file that did unpack; other answers pass an
  // empty list. `bytes` is set only when `asset` is, so the test also guards the dereference.
  const bool document = bytes && asset->mime == "text/html";
  const auto hashes = document ? context.assets.global_script_hashes : std::span<const std::string_view>{};
  PageResponse response;
  response.policy = csp_header_value(context.csp, hashes);
  if (!asset) {
    response.status = 404;
    response.reason = "Not Found";
    response.mime = "text/plain";
  } else if (!bytes) {
    response.status = 500;
    response.reason = "Internal Server Error";
    response.mime = "text/plain";
  } else {
    response.reason = "OK";
    response.mime = asset->mime;
    response.body = std::move(*bytes);
  }
  return response;
}

}  // namespace zelvik
