#pragma once
#include <windows.h>
#include <WebView2.h>

#include <functional>
#include <string>

namespace zelvik {

// Where the shell's web view comes from: given the folder of the web view's
// own data and the handler that receives the environment, start making one
// (the shell's only way to the browser runtime). The program passes the
// loader's CreateCoreWebView2EnvironmentWithOptions; tests pass a stand-in.
using EnvironmentFactory = std::function<HRESULT(
    const std::wstring& user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The factory of a loaded WebView2Loader.dll: the installed runtime, no
// options of our own. An empty function when the module has no such export.
EnvironmentFactory loader_environment_factory(HMODULE loader);

}  // namespace zelvik
