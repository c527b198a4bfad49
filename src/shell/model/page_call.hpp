#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace zelvik {

// Where under the page's own address its bridge calls the launcher: a POST to
// this prefix followed by the call's name, the call's text as the body.
inline constexpr std::string_view kPageCallPrefix = "/__zelvik/";

// One call of the page's bridge.
struct PageCall {
  std::string name;
  std::string body;
  // Sent while its view shows the embedded page; a call from anything else
  // may ask nothing of the launcher.
  bool from_page = false;
};

// The web view's side of one call: hands `text` (JSON for the page's bridge)
// to the page as the call's answer. Main thread only, called at most once; the
// function itself is also dropped on the main thread, so it may hold the web
// view's objects. An answer the page has given up on (its document replaced)
// is taken and dropped.
using PageAnswer = std::function<void(const std::string& text)>;

// Queues a job for the shell's main thread, from any thread, in order.
using MainThreadPost = std::function<void(std::function<void()>)>;

}  // namespace zelvik
