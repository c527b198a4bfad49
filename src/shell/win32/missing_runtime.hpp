#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "engine/online/log/updater_log.hpp"

namespace zelvik {

// Where the making of the window "main" and its web view stopped.
enum class WebViewStep {
  Window,          // the native window itself
  Loader,          // WebView2Loader.dll could not be loaded or has no export
  Environment,     // the runtime's environment
  Controller,      // the web view inside the window
  Script,          // the bridge script added at each document's creation
  Filter,          // the filter that hands the page's requests to the shell
  Navigation,      // the start page
  BrowserProcess,  // the browser process ended again after its one re-creation
};

struct WebViewFailure {
  WebViewStep step;
  HRESULT result;
};

// Whether `result` is the runtime's own answer that no WebView2 runtime is installed.
bool is_runtime_missing(HRESULT result);

// The player's text when the web view cannot be made: what is missing and
// where to get it.
std::string missing_runtime_text(HRESULT result);

// The player's text of any failure to make the window "main" with its web
// view: the missing runtime's for its own "not found" results, otherwise the
// step, the code and what the player can do.
std::string webview_failure_text(const WebViewFailure& failure);

// Where the text goes: a message box (a GUI program's standard error is seen
// by nobody) and the general log. Tests record both.
struct MissingRuntimeSeams {
  std::function<void(const std::string& text)> show;
  UpdaterLogSeams log;

  static MissingRuntimeSeams real();
};

// Tells the player, through the message box and the general log, why the
// window could not be made. The caller then ends the program with 101.
void report_webview_failure(const WebViewFailure& failure,
                            const MissingRuntimeSeams& seams = MissingRuntimeSeams::real());

}  // namespace zelvik
