#pragma once
#include <string>
#include <string_view>

#include "shell/model/app_context.hpp"

namespace zelvik {

// A shell's answer to one request for a file of the embedded page.
struct PageResponse {
  int status = 200;
  std::string_view reason;
  std::string_view mime;  // the bare type: WebKit refuses a style sheet whose type has parameters
  std::string body;
  std::string policy;  // the Content-Security-Policy header, on every answer
};

// The file at `path` ("" and "/" are the page document), when the request
// came to the shell's page origin (`page_origin`); 404 for anything else, 500
// for a stored file that does not unpack. The document's policy names the
// page's scripts by their hashes.
PageResponse page_asset_response(const AppContext& context, std::string path, bool page_origin);

}  // namespace zelvik
