/*
 * Checks how Windows Internet Settings turn into a proxy answer for a given address. A fixture
 * points the lookup at a registry key private to the process, each table case rewrites that key
 * and then asks desktop_proxies_for about one URL. The last part asks DesktopProxyChoice about two
 * hosts under the same settings. The fixture must outlive the lookups, since its destructor
 * withdraws the redirection and deletes the key.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/net/http_proxy.hpp"
#include "platform/desktop_proxy.hpp"
#include "platform/process_info.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik {
namespace {

using platform::desktop_proxies_for;
using platform::windows::RegistryRoot;
using platform::windows::widen;

// The Internet Settings of this test run, in a key of its own: the registry is
// shared by every test, and the real key's proxy would reach their downloads.
class InternetSettingsKey {
 public:
  // The process id in the name keeps test processes that run at the same time from rewriting each
  // other's settings.
  InternetSettingsKey()
      : key_(fmt::format("Software\\ZelvikTests\\Internet Settings {}", platform::current_process_id())) {
    platform::set_internet_settings_key_for_tests(key_);
  }
  ~InternetSettingsKey() {
    // The redirection goes first, so that no lookup is still pointed at the key when it is
    // deleted.
    platform::set_internet_settings_key_for_tests(std::nullopt);
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(key_).c_str());
  }
  // A copy's destructor would delete the key and end the redirection while the original still
  // relies on both.
  InternetSettingsKey(const InternetSettingsKey&) = delete;
  InternetSettingsKey& operator=(const InternetSettingsKey&) = delete;

  // Writes the three values as the settings dialog does (nothing: removed).
  void set(std::optional<uint64_t> enable, bool as_qword, std::optional<std::string> server,
           std::optional<std::string> bypass) const {
    const std::wstring key = widen(key_);
    // Clears the values of the previous case, so that an absent option really means an absent
    // value. The result is ignored because the key does not exist yet on the first call.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    HKEY opened = nullptr;
    // Creates the key even when no value follows, so a case without values still has a key to
    // read. The handle can be closed at once: the writes below name the key by its path.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(opened);
    if (enable) {
      // The narrowed copy is written only as a DWORD. A QWORD is written from the full eight
      // bytes, so 1ull << 32 reaches the registry whole although its low 32 bits are zero.
      const uint32_t dword = static_cast<uint32_t>(*enable);
      ASSERT_EQ(as_qword
                    ? RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"ProxyEnable", REG_QWORD, &*enable, 8)
                    : RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"ProxyEnable", REG_DWORD, &dword, 4),
                ERROR_SUCCESS);
    }
    if (server) {
      // The write returns something that tests true on failure, hence ASSERT_FALSE.
      ASSERT_FALSE(write_registry_text(RegistryRoot::current_user, key, L"ProxyServer", *server));
    }
    if (bypass) {
      ASSERT_FALSE(write_registry_text(RegistryRoot::current_user, key, L"ProxyOverride", *bypass));
    }
  }

 private:
  std::string key_;
};

using Answer = std::vector<std::string>;
// Differs from an empty answer in the table below: the cases where the proxy counts as switched
// off expect an empty list, while those where it is on but does not apply to the address expect
// this.
const Answer kDirect{"direct://"};
constexpr const char* kMeta = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
constexpr const char* kAccount = "https://id.zelvikrp.ru/zelvik/login";

TEST(WindowsDesktopProxy, TheInternetSettingsChooseTheProxyForEachAddress) {
  const InternetSettingsKey settings;
  struct Case {
    const char* name;
    std::optional<uint64_t> enable;
    bool qword;
    std::optional<std::string> server;
    std::optional<std::string> bypass;
    const char* url;
    Answer expected;
  };
  const Case cases[] = {
      {"no ProxyEnable", std::nullopt, false, "proxy.example:3128", "", kMeta, {}},
      {"switched off", 0, false, "proxy.example:3128", "", kMeta, {}},
      {"one proxy for all",
       1,
       false,
       "proxy.example:3128",
       std::nullopt,
       kMeta,
       {"http://proxy.example:3128"}},
      {"ProxyEnable as a QWORD", 1, true, "proxy.example:3128", "", kMeta, {"http://proxy.example:3128"}},
      {"a QWORD beyond 32 bits", 1ull << 32, true, "proxy.example:3128", "", kMeta, {}},
      {"switched on without a server", 1, false, std::nullopt, std::nullopt, kMeta, kDirect},
      {"bypassed by a pattern, any case", 1, false, "proxy.example:3128", "*.example.org; *.ZelvikRP.ru",
       kAccount, kDirect},
      {"not bypassed by another host's pattern",
       1,
       false,
       "proxy.example:3128",
       "*.zelvikrp.ru;<local>",
       kMeta,
       {"http://proxy.example:3128"}},
      {"<local>: a name without a dot", 1, false, "proxy.example:3128", "<local>", "http://intranet/x",
       kDirect},
      {"a proxy per scheme",
       1,
       false,
       "http=web.example:80;https=secure.example:8443",
       "",
       kMeta,
       {"http://secure.example:8443"}},
      {"a scheme without its own entry takes SOCKS",
       1,
       false,
       "ftp=ftp.example:21;socks=socks.example:1080",
       "",
       kMeta,
       {"socks4://socks.example:1080"}},
      {"a scheme without any entry goes direct", 1, false, "ftp=ftp.example:21", "", kMeta, kDirect},
  };
  for (const auto& c : cases) {
    settings.set(c.enable, c.qword, c.server, c.bypass);
    const auto answer = desktop_proxies_for(c.url);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(*answer, c.expected) << c.name;
  }

  // The launcher's proxy, as the shared client takes it: any host asked.
  settings.set(1, false, "proxy.example:3128", "*.zelvikrp.ru");
  // One object is asked about both hosts: the first matches the bypass pattern and the second does
  // not, so the choice has to be made per address and not kept from the first question.
  DesktopProxyChoice choice;
  EXPECT_EQ(choice.proxy_for("https://id.zelvikrp.ru/api/v1/me"), "");
  EXPECT_EQ(choice.proxy_for("https://api.adoptium.net/v3/binary"), "http://proxy.example:3128");
}

}  // namespace
}  // namespace zelvik
