#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "engine/online/log/updater_log.hpp"

namespace zelvik {

// The player's text when the web view cannot be made: what is missing and
// where to get it.
std::string missing_runtime_text(HRESULT result);

// Where the text goes: a message box (a GUI program's standard error is seen
// by nobody) and the general log. Tests record both.
struct MissingRuntimeSeams {
  std::function<void(const std::string& text)> show;
  UpdaterLogSeams log;

  static MissingRuntimeSeams real();
};

// Tells the player, through the message box and the general log, that the
// WebView2 runtime is missing. The caller then ends the program with 101.
void report_missing_runtime(HRESULT result, const MissingRuntimeSeams& seams = MissingRuntimeSeams::real());

}  // namespace zelvik
