/*
 * Stores the version text in an array sized to include its terminating null.
 */
#include "base/version.hpp"

namespace zelvik {

const char kLauncherVersionText[sizeof(ZELVIK_VERSION)] = ZELVIK_VERSION;

}  // namespace zelvik
