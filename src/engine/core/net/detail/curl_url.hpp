#pragma once
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace zelvik {

// An owned libcurl URL handle: the one URL parser of the program. Setting a
// relative URL after an absolute one resolves it against the first.
class CurlUrl {
 public:
  CurlUrl();

  // CURLUE_OK when the text was taken; CURLUE_OUT_OF_MEMORY when no handle exists.
  CURLUcode set(const std::string& url, unsigned flags);

  // Replaces one part of the URL set before.
  CURLUcode set_part(CURLUPart part, const std::string& value, unsigned flags = 0);
  // One part of the URL, or nullopt when it has none (or nothing was set).
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const;

 private:
  struct Deleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  std::unique_ptr<CURLU, Deleter> handle_;
};

}  // namespace zelvik
