/*
 * Gives libcurl's URL calls C++ strings and an owned handle, with a failed handle allocation
 * reported by each later call instead of the constructor.
 */
#include "engine/core/net/detail/curl_url.hpp"

namespace zelvik {

CurlUrl::CurlUrl() : handle_(curl_url()) {}

CURLUcode CurlUrl::set(const std::string& url, unsigned flags) {
  if (!handle_) return CURLUE_OUT_OF_MEMORY;
  return curl_url_set(handle_.get(), CURLUPART_URL, url.c_str(), flags);
}

CURLUcode CurlUrl::set_part(CURLUPart part, const std::string& value, unsigned flags) {
  if (!handle_) return CURLUE_OUT_OF_MEMORY;
  return curl_url_set(handle_.get(), part, value.c_str(), flags);
}

std::optional<std::string> CurlUrl::get(CURLUPart part, unsigned flags) const {
  if (!handle_) return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(handle_.get(), part, &value, flags) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  // Copied first, because curl allocated the text and it has to go back through curl_free.
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace zelvik
