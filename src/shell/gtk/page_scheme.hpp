#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/model/app_context.hpp"

namespace zelvik {

// Where under the page's own address its bridge calls the launcher: a POST to
// this prefix followed by the call's name, the call's text as the body.
inline constexpr std::string_view kPageCallPrefix = "/__zelvik/";

// One call of the page's bridge.
struct PageCall {
  std::string name;
  std::string body;
  // Sent while its view shows the embedded page; a call from anything else
  // may ask nothing of the launcher.
  bool from_page = false;
};

// Main thread only; the handler answers each call exactly once, with answer_page_call.
using PageCallHandler = std::function<void(WebKitURISchemeRequest* request, PageCall call)>;

// Serves the embedded page under zelvik://localhost/ with the content security
// policy as a response header on every answer, and hands the page's calls to
// `calls`. The context must outlive `web`.
void register_page_scheme(WebKitWebContext* web, const AppContext& context, PageCallHandler calls);

// Main thread only: answers a call of the page with `text`, JSON for its bridge.
// A call the page has given up on (its document replaced) takes the answer and drops it.
void answer_page_call(WebKitURISchemeRequest* request, const std::string& text);

}  // namespace zelvik
