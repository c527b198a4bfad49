#pragma once
#include <webkit2/webkit2.h>

#include "shell/model/app_context.hpp"

namespace zelvik {

// Serves the embedded page under zelvik://localhost/ with the content security
// policy as a response header on every answer. The context must outlive `web`.
void register_asset_scheme(WebKitWebContext* web, const AppContext& context);

}  // namespace zelvik
