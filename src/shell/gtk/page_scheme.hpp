#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/model/app_context.hpp"
#include "shell/model/page_call.hpp"

namespace zelvik {

// Main thread only; the handler answers each call exactly once, through its answer.
using PageCallHandler = std::function<void(PageCall call, PageAnswer answer)>;

// Serves the embedded page under zelvik://localhost/ with the content security
// policy as a response header on every answer, and hands the page's calls to
// `calls`. The context must outlive `web`.
void register_page_scheme(WebKitWebContext* web, const AppContext& context, PageCallHandler calls);

}  // namespace zelvik
