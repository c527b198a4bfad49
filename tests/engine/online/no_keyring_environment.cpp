#include <cstdlib>

namespace {

// The online tests must never reach the developer's own desktop keyring: the
// session bus is pointed nowhere, so the vault takes its per-process key. Only
// the keyring test (tests/areas/online.cmake) runs with a private bus and a
// keyring of its own, and says so with ZELVIK_TEST_KEYRING.
const bool kBusHidden = [] {
  if (std::getenv("ZELVIK_TEST_KEYRING") == nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvik-test-no-bus", 1);
  }
  return true;
}();

}  // namespace
