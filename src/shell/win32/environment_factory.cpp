#include "shell/win32/environment_factory.hpp"

namespace zelvik {
namespace {

// The export's type as the SDK declares it.
using CreateEnvironment = decltype(&::CreateCoreWebView2EnvironmentWithOptions);

}  // namespace

EnvironmentFactory loader_environment_factory(HMODULE loader) {
  if (!loader) return {};
  // GetProcAddress answers a generic function pointer.
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void (*)()>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return {};
  return [create](const std::wstring& user_data_folder,
                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    return create(nullptr, user_data_folder.c_str(), nullptr, done);
  };
}

}  // namespace zelvik
