#pragma once
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace zelvik {

// The server build ("/zelvik/modpack"): asked first with the saved sign-in
// (POST), which a signed-in player may get a build of their own from; when
// that fails for any reason, nobody is signed in, or the reply names no game
// version (`minecraft` not a string), the public build is asked for with a
// plain GET, and its outcome, whatever it holds, is the answer. The error of
// the first attempt is never shown. The launch's cancel stops either request
// at once ("Запуск отменён").
Result<nlohmann::json> fetch_modpack();

}  // namespace zelvik
