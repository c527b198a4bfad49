#pragma once
// The tests' Windows program only (built with ZELVIK_AUTOMATION): what a
// test session puts in place of what a player's machine has. The tests'
// build defines it (the web view's stand-in is theirs); the players' program
// has none of it.
#ifdef ZELVIK_AUTOMATION
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/win32/environment_factory.hpp"
#include "shell/win32/tray_icon.hpp"

namespace zelvik {

class Win32Shell;

struct AutomationSession {
  // The web view: the stand-in runtime the test plays the page through.
  EnvironmentFactory environment;
  // The notification area, which Wine does not have: it takes the icon, and
  // the menu answers with the item the test names.
  TrayIcon::Seams tray;
  // Before the setup step hooks the window "main": what the test puts
  // beneath the launcher's own handling of its messages.
  std::function<void(Win32Shell&)> before_setup;
  // Once the setup step is done: the test hears that the window is up.
  std::function<void(Win32Shell&)> attach;
  // How long the start waits for each of the web view's steps, when the test shortens it.
  std::optional<std::chrono::milliseconds> step_limit;
  // The message box of a failed start: the test reads it and presses OK.
  std::function<void(const std::string& text)> show_box;
  // The desktop's own "open" of a web link (ShellExecute, which under Wine
  // starts a browser on the test's machine): the test hears the link instead.
  std::function<Status(const std::string& uri)> open_with_default_handler;
};

// For a start with `--automation FILE`: the test's folders and hosts from
// FILE take effect before anything reads them. Nothing for any other start.
std::optional<AutomationSession> start_automation_session(const std::vector<std::string>& arguments);

}  // namespace zelvik
#endif
