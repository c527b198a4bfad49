#pragma once
#include <string>
#include <vector>

namespace zelvik::platform {

#ifdef _WIN32
// The certificates (DER) of the system's trusted root authorities that may
// sign a server's certificate now: those of the ROOT store (the user's and the
// machine's) within their validity, whose key usage, where they have one,
// includes certificate signing and whose enhanced key usage, where it is
// limited, includes server authentication. Empty when the store cannot be
// opened.
std::vector<std::string> server_root_certificates();
#endif

}  // namespace zelvik::platform
