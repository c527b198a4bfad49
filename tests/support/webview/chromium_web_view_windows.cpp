/*
 * Answers WebView2's COM calls with DevTools commands to one Chromium page and turns the page's
 * events into calls of the registered handlers. The factory connects to the relay and builds a
 * ChromiumEnvironment, which holds the controller and its view; creating the controller then
 * fetches the main frame. Answers and events arrive on the relay's reader thread, and post()
 * carries them as window messages to the environment's thread. View and controller state is used
 * on that thread alone and has no lock, and completions arrive only while that thread pumps
 * messages. A request held by Fetch stays held until it is continued, fulfilled or failed.
 */
#ifdef _WIN32
#include <objbase.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "platform/windows/wide_text.hpp"
#include "support/webview/chromium_web_view.hpp"
#include "support/webview/webview_com.hpp"

namespace zelvik::test {
namespace {

using json = nlohmann::json;
using platform::windows::narrow;
using platform::windows::widen;

// The mailbox window's one message of its own; its LPARAM carries a heap-allocated job that the
// receiver owns.
constexpr UINT kPosted = WM_APP + 1;

// Chromium forgets a held request once its page is gone (a reload, a
// navigation) or the page gave it up, and refuses an answer given for it
// later as an unknown interception. The runtime drops such an answer
// quietly: the shell cannot know the page went before it answers.
bool refused_as_gone(const std::string& refusal) {
  // Recognised by the refusal's text alone. Any other refusal goes on to report_refusal() in
  // request_paused().
  return refusal.find("Invalid InterceptionId") != std::string::npos;
}

// The filter's wildcards, as the runtime reads them: "*" any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  // On a mismatch the search returns to the last star and lets it take one character more. For
  // "a*c" and "abcc" the star first takes nothing, then "b", then "bc", and the last "c" matches.
  // A "?" stands for itself here.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so the pattern must be too: "ab" does not match "a", but "a*" does.
  return p == pattern.size();
}

// The response's "Name: value" lines, as the protocol's header entries.
json header_entries(const std::string& headers) {
  json entries = json::array();
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    // The last line may come without its line break.
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(at, end - at);
    const size_t colon = line.find(':');
    // A line without a colon is skipped. "Content-Type: text/html" gives that name and "text/html"
    // without the leading space; "X-Empty:" gives an empty value.
    if (colon != std::string::npos) {
      const size_t value = line.find_first_not_of(' ', colon + 1);
      entries.push_back(
          {{"name", line.substr(0, colon)}, {"value", value == std::string::npos ? "" : line.substr(value)}});
    }
    at = end + 2;
  }
  return entries;
}

// The request's body as Chromium hands it over: its entries' bytes in order.
std::string post_data(const json& request) {
  // The entries hold Base64, so binary bodies arrive unchanged. Without entries the plain text
  // field is used, and without that the body is empty.
  std::string body;
  if (request.contains("postDataEntries")) {
    for (const auto& entry : request["postDataEntries"]) body += from_base64(entry.value("bytes", ""));
    return body;
  }
  return request.value("postData", "");
}

LRESULT CALLBACK mailbox_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // Default handling is needed even for a window that is never shown: its creation fails if
  // WM_NCCREATE is not answered with true.
  if (message != kPosted) return DefWindowProcW(window, message, w, l);
  // Takes back the pointer that post() released into the message, so the job is freed after it has
  // run.
  std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(l));
  (*job)();
  return 0;
}

}  // namespace

HRESULT ChromiumDeferral::Complete() {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  // Emptied before it runs, so a second Complete() does nothing and still returns S_OK.
  if (auto done = std::exchange(on_complete, nullptr)) done();
  return S_OK;
}

HRESULT ChromiumResourceArgs::get_Request(ICoreWebView2WebResourceRequest** out) {
  return hand_out<ICoreWebView2WebResourceRequest>(&request, out);
}
// Expects a response made by CreateWebResourceResponse(), as the cast is unchecked. The pointer is
// kept without a reference because the environment's `responses` owns the object. Null leaves the
// request to the network.
HRESULT ChromiumResourceArgs::put_Response(ICoreWebView2WebResourceResponse* given) {
  response = static_cast<StandInResponse*>(given);
  return S_OK;
}
HRESULT ChromiumResourceArgs::GetDeferral(ICoreWebView2Deferral** out) {
  if (const HRESULT fault = deferral.environment->caller_fault(); FAILED(fault)) return fault;
  // Tells request_paused() not to finish the request when the handler returns; Complete() does it
  // then.
  deferred = true;
  return hand_out<ICoreWebView2Deferral>(&deferral, out);
}

HRESULT ChromiumWebView::get_Settings(ICoreWebView2Settings** out) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  return hand_out<ICoreWebView2Settings>(&settings, out);
}

HRESULT ChromiumWebView::get_Source(LPWSTR* out) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  return hand_out(source, out);
}

// S_OK means the command was handed to the relay, not that the page loaded. The answer is not
// looked at; the new address shows up through Page.frameNavigated.
HRESULT ChromiumWebView::Navigate(LPCWSTR uri) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  if (!uri) return E_INVALIDARG;
  environment->relay().call("Page.navigate", {{"url", narrow(uri)}});
  return S_OK;
}

HRESULT ChromiumWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  if (!script) return E_INVALIDARG;
  // The reference keeps the handler alive until the answer comes, long after this call has
  // returned. The posted job releases it after the Invoke.
  if (done) done->AddRef();
  environment->relay().call("Page.addScriptToEvaluateOnNewDocument", {{"source", narrow(script)}},
                            [this, done](std::expected<json, std::string> added) {
                              if (!done) return;
                              // This answer runs on the reader thread, so it touches no handler
                              // itself and leaves that to the environment's thread.
                              environment->post([done, added = std::move(added)] {
                                if (added) {
                                  done->Invoke(S_OK, widen(added->value("identifier", "")).c_str());
                                } else {
                                  done->Invoke(E_FAIL, nullptr);
                                }
                                done->Release();
                              });
                            });
  return S_OK;
}

HRESULT ChromiumWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  if (!script) return E_INVALIDARG;
  if (done) done->AddRef();
  // No awaitPromise here, unlike ChromiumRelay::evaluate(): a script that ends in a promise is
  // answered at once, not with what the promise resolves to.
  environment->relay().call("Runtime.evaluate", {{"expression", narrow(script)}, {"returnByValue", true}},
                            [this, done](std::expected<json, std::string> ran) {
                              if (!done) return;
                              environment->post([done, ran = std::move(ran)] {
                                if (!ran) {
                                  done->Invoke(E_FAIL, nullptr);
                                } else {
                                  // A throw or an undefined value both give "null", as the runtime's.
                                  const json& result = (*ran)["result"];
                                  const bool value =
                                      !ran->contains("exceptionDetails") && result.contains("value");
                                  // The value goes out as JSON text, so the string a arrives as
                                  // "a" with its quotes, and the number 3 as 3.
                                  done->Invoke(S_OK, widen(value ? result["value"].dump() : "null").c_str());
                                }
                                done->Release();
                              });
                            });
  return S_OK;
}

// The resource context is not used: a filter applies to requests of each type. Filters add up, and
// intercept() sends the whole list anew.
HRESULT ChromiumWebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  if (!uri) return E_INVALIDARG;
  filters.push_back(narrow(uri));
  intercept();
  return S_OK;
}

// No intercept() here, since what Chromium holds depends on the filters and the navigation
// handler. A request held while this slot is empty is simply continued.
HRESULT ChromiumWebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                  EventRegistrationToken* token) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  return subscribe(on_request, handler, token, 1);
}
// The view has one slot per event, so the token is not needed to find the handler. The other
// remove methods work the same way.
HRESULT ChromiumWebView::remove_WebResourceRequested(EventRegistrationToken) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  unsubscribe(on_request);
  return S_OK;
}
HRESULT ChromiumWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                EventRegistrationToken* token) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  const HRESULT done = subscribe(on_navigation, handler, token, 2);
  // After subscribe(), because intercept() reads on_navigation to decide whether documents are
  // held.
  intercept();
  return done;
}
HRESULT ChromiumWebView::remove_NavigationStarting(EventRegistrationToken) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  unsubscribe(on_navigation);
  // Again after the slot has changed, so that documents are no longer held for a handler that
  // left.
  intercept();
  return S_OK;
}
HRESULT ChromiumWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                EventRegistrationToken* token) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  return subscribe(on_new_window, handler, token, 3);
}
HRESULT ChromiumWebView::remove_NewWindowRequested(EventRegistrationToken) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  unsubscribe(on_new_window);
  return S_OK;
}
HRESULT ChromiumWebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                            EventRegistrationToken* token) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  return subscribe(on_content, handler, token, 4);
}
HRESULT ChromiumWebView::remove_ContentLoading(EventRegistrationToken) {
  if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
  unsubscribe(on_content);
  return S_OK;
}

// The requests Chromium holds for the shell: those under a filter, and the
// main frame's documents while a navigation handler listens.
void ChromiumWebView::intercept() {
  // The list is rebuilt from the current state each time: one filter and a navigation handler give
  // two patterns. With neither, interception is switched off so that no request waits for this
  // side.
  json patterns = json::array();
  for (const auto& filter : filters) patterns.push_back({{"urlPattern", filter}});
  if (on_navigation) patterns.push_back({{"urlPattern", "*"}, {"resourceType", "Document"}});
  if (patterns.empty()) {
    environment->relay().call("Fetch.disable");
  } else {
    environment->relay().call("Fetch.enable", {{"patterns", patterns}});
  }
}

void ChromiumWebView::on_event(const std::string& name, const json& params) {
  if (name == "Fetch.requestPaused") {
    request_paused(params);
  } else if (name == "Page.frameNavigated") {
    const json& frame = params.value("frame", json::object());
    // A frame with a parent is an embedded one; its navigation changes neither the view's source
    // nor its main frame.
    if (frame.contains("parentId")) return;
    main_frame = frame.value("id", main_frame);
    // Set before the handler runs, so get_Source() inside it already gives the new address. The
    // handler gets no event arguments.
    source = frame.value("url", "");
    if (on_content) on_content->Invoke(this, nullptr);
  } else if (name == "Page.windowOpen") {
    // Recorded even when nobody listens. Appending to a deque moves no element, so `args` stays
    // valid if the list grows meanwhile.
    auto& args = new_windows.emplace_back();
    args.uri = params.value("url", "");
    if (on_new_window) on_new_window->Invoke(this, &args);
    // Without a handler, or with one that leaves `handled` unset, the window stays open.
    if (args.handled) environment->relay().call("relay.closePopups");
  }
}

// Decides a held request in a fixed order: the navigation handler may cancel it, then a filter
// with a handler may answer it, and otherwise it is continued. Leaving out the last step would
// make the page wait forever on documents held just for the navigation handler.
void ChromiumWebView::request_paused(const json& params) {
  const std::string id = params.value("requestId", "");
  const json& asked = params.value("request", json::object());
  const std::string url = asked.value("url", "");
  RelayConnection& relay = environment->relay();
  if (params.value("resourceType", "") == "Document" && params.value("frameId", "") == main_frame &&
      on_navigation) {
    auto& navigation = navigations.emplace_back();
    navigation.uri = url;
    on_navigation->Invoke(this, &navigation);
    if (navigation.cancelled) {
      // A cancelled navigation ends here, so the resource handler does not see its request.
      relay.call("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
      return;
    }
  }
  // Matched again on this side, since a document may be held for the navigation handler alone and
  // must not reach the resource handler then.
  const bool filtered =
      std::any_of(filters.begin(), filters.end(), [&](const auto& f) { return matches(f, url); });
  if (!on_request || !filtered) {
    relay.call("Fetch.continueRequest", {{"requestId", id}});
    return;
  }
  // The entry stays in the deque, whose elements do not move when more are added. `finish` relies
  // on this: it keeps a reference to the entry and may run much later, at the end of a deferral.
  auto& args = requests.emplace_back();
  args.request.uri = url;
  args.request.method = asked.value("method", "GET");
  args.request.body = post_data(asked);
  args.deferral.environment = environment;
  auto finish = [this, &relay, &args, id, url] {
    // No response was given, so the request goes to the network as the page made it.
    if (!args.response) {
      relay.call("Fetch.continueRequest", {{"requestId", id}});
      return;
    }
    // JSON cannot carry raw bytes, so the body travels in Base64.
    json fulfil = {{"requestId", id},
                   {"responseCode", args.response->status},
                   {"responseHeaders", header_entries(args.response->headers)},
                   {"body", to_base64(args.response->body)}};
    // An empty reason is left out of the call instead of being sent as an empty phrase.
    if (!args.response->reason.empty()) fulfil["responsePhrase"] = args.response->reason;
    relay.call("Fetch.fulfillRequest", std::move(fulfil),
               [report = environment->report_refusal("Fetch.fulfillRequest " + url)](
                   std::expected<json, std::string> answer) {
                 // Other outcomes go to report(), which ignores a success and posts a refusal to
                 // the environment's `gone` callback.
                 if (!answer && refused_as_gone(answer.error())) return;
                 report(std::move(answer));
               });
  };
  // Set before the handler runs, because the handler may take the deferral and complete it before
  // it returns.
  args.deferral.on_complete = finish;
  on_request->Invoke(this, &args);
  // Without a deferral the request is finished now. Clearing on_complete first keeps a later
  // Complete() from answering the same request twice.
  if (!args.deferred) {
    args.deferral.on_complete = nullptr;
    finish();
  }
}

HRESULT ChromiumController::get_Bounds(RECT* out) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  *out = bounds;
  return S_OK;
}
HRESULT ChromiumController::put_Bounds(RECT given) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  // Bounds and log entry are kept for an empty area too; only the page's size is left alone then.
  bounds = given;
  calls.push_back("put_Bounds " + std::to_string(given.left) + " " + std::to_string(given.top) + " " +
                  std::to_string(given.right) + " " + std::to_string(given.bottom));
  // Bounds of 10 20 650 500 make a page of 640 by 480. The position stays on this side, as the
  // page has no window to move.
  const LONG width = given.right - given.left, height = given.bottom - given.top;
  // A minimised window's empty area leaves the page as it was drawn.
  if (width > 0 && height > 0) {
    // With a scale factor of 1 a CSS pixel is one pixel of the bounds, whatever the screen's
    // scaling is.
    view.environment->relay().call(
        "Emulation.setDeviceMetricsOverride",
        {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
  }
  return S_OK;
}
HRESULT ChromiumController::get_ParentWindow(HWND* out) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  // Logged although it is a getter; get_Bounds() and get_IsVisible() leave no entry in `calls`.
  calls.emplace_back("get_ParentWindow");
  *out = parent;
  return S_OK;
}
HRESULT ChromiumController::NotifyParentWindowPositionChanged() {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  calls.emplace_back("NotifyParentWindowPositionChanged");
  return S_OK;
}
HRESULT ChromiumController::put_IsVisible(BOOL given) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  // A BOOL may be any nonzero number, so it is reduced to true or false, and the log shows 1 or 0.
  visible = given != FALSE;
  calls.push_back(std::string("put_IsVisible ") + (visible ? "1" : "0"));
  return S_OK;
}
HRESULT ChromiumController::get_IsVisible(BOOL* out) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  *out = visible ? TRUE : FALSE;
  return S_OK;
}
HRESULT ChromiumController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  calls.push_back("MoveFocus " + std::to_string(int(reason)));
  // The reason is just logged. The page then behaves as focused, and no code here turns that off
  // again.
  view.environment->relay().call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  return S_OK;
}
HRESULT ChromiumController::get_CoreWebView2(ICoreWebView2** out) {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  if (closed) return E_FAIL;
  return hand_out<ICoreWebView2>(&view, out);
}
HRESULT ChromiumController::Close() {
  if (const HRESULT fault = view.environment->caller_fault(); FAILED(fault)) return fault;
  // Only marks the controller: get_CoreWebView2() fails from now on, while the page, the relay and
  // views already handed out go on working.
  closed = true;
  calls.emplace_back("Close");
  return S_OK;
}

ChromiumEnvironment::ChromiumEnvironment(std::unique_ptr<RelayConnection> relay,
                                         std::function<void(const std::string&)> gone)
    : thread_(GetCurrentThreadId()), relay_(std::move(relay)), gone_(std::move(gone)) {
  // The view's and controller's methods reach the thread check through this pointer, so it is set
  // before either can be handed out.
  controller.view.environment = this;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = mailbox_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"ZelvikChromiumMailbox";
  RegisterClassExW(&type);  // fails harmlessly once the class exists
  // A message-only window belongs to the thread that creates it, so whatever is posted to it runs
  // in that thread's message loop.
  mailbox_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                             nullptr);
  // Comes last, since the reader may deliver an event at once and post() needs the mailbox. Name
  // and params are copied into the job because the references end with the callback.
  relay_->listen({[this](const std::string& name, const json& params) {
                    post([this, name, params] { controller.view.on_event(name, params); });
                  },
                  [this](const std::string& why) {
                    post([this, why] {
                      if (gone_) gone_(why);
                    });
                  }});
}

HRESULT ChromiumEnvironment::caller_fault() const {
  // Checked first, so a foreign thread gets this answer whatever its apartment is.
  if (GetCurrentThreadId() != thread_) return RPC_E_WRONG_THREAD;
  return check_apartment();
}

RelayConnection::Answer ChromiumEnvironment::report_refusal(std::string what) {
  return [this, what = std::move(what)](std::expected<json, std::string> answer) {
    // Runs on the reader thread; `gone_` itself is called from the posted job, on the
    // environment's thread.
    if (answer) return;
    post([this, why = what + " refused: " + answer.error()] {
      if (gone_) gone_(why);
    });
  };
}

void ChromiumEnvironment::post(std::function<void()> job) {
  // A message carries just numbers, so the job moves to the heap and its address is sent. A
  // successful post hands it to mailbox_procedure(); after a failed one it is deleted here without
  // having run.
  auto* posted = new std::function<void()>(std::move(job));
  if (!PostMessageW(mailbox_, kPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

HRESULT ChromiumEnvironment::CreateCoreWebView2Controller(
    HWND given, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  if (const HRESULT fault = caller_fault(); FAILED(fault)) return fault;
  if (!done || !given) return E_INVALIDARG;
  // The parent window doubles as the mark that a controller was asked for. It is set before the
  // answer arrives, so a second request is refused while the first is still under way.
  if (controller.parent) return E_NOTIMPL;  // one page per Chromium
  controller.parent = given;
  done->AddRef();
  // The page's events are enabled before the frame tree is asked for, so a navigation after the
  // tree was read still gets reported.
  relay_->call("Page.enable");
  relay_->call("Runtime.enable");
  relay_->call("Log.enable");
  relay_->call("Page.getFrameTree", json::object(), [this, done](std::expected<json, std::string> tree) {
    post([this, done, tree = std::move(tree)] {
      if (tree) {
        const json& frame = (*tree)["frameTree"]["frame"];
        // Filled in before the handler runs: get_Source() must work inside it, and
        // request_paused() compares frames with main_frame to recognise a navigation.
        controller.view.main_frame = frame.value("id", "");
        controller.view.source = frame.value("url", "");
        done->Invoke(S_OK, &controller);
      } else {
        done->Invoke(E_FAIL, nullptr);
      }
      done->Release();
    });
  });
  return S_OK;
}

HRESULT ChromiumEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                       LPCWSTR headers,
                                                       ICoreWebView2WebResourceResponse** out) {
  if (const HRESULT fault = caller_fault(); FAILED(fault)) return fault;
  // Responses stay in this deque at fixed addresses, so a request finished late by its deferral
  // can still read the one it was given.
  auto& response = responses.emplace_back();
  response.status = status;
  response.reason = reason ? narrow(reason) : "";
  response.headers = headers ? narrow(headers) : "";
  // The content is read here and kept as bytes, so finishing the request later does not need the
  // stream.
  response.body = read_stream(content);
  return hand_out<ICoreWebView2WebResourceResponse>(&response, out);
}

EnvironmentFactory chromium_environment_factory(uint16_t relay_port,
                                                std::function<void(const std::string&)> gone,
                                                std::function<void(ChromiumEnvironment&)> made) {
  return
      [relay_port, gone, made](const std::wstring& folder,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
        if (!done) return E_INVALIDARG;
        // Blocks the calling thread for up to connect()'s default limit of ten seconds.
        auto relay = RelayConnection::connect(relay_port);
        if (!relay) {
          // A failed connection is told twice, as text to `gone` and as the returned code; the
          // completion handler is not called.
          if (gone) gone(relay.error());
          return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
        }
        // Lives as long as the process: the shell's objects may be released after main's end.
        auto* environment = new ChromiumEnvironment(std::move(*relay), gone);
        // The environment was just made on this thread, so what can fail here is the apartment
        // check.
        if (const HRESULT fault = environment->caller_fault(); FAILED(fault)) return fault;
        environment->user_data_folder = folder;
        // Before the completion is posted, so a test has the environment in hand before the shell
        // does.
        if (made) made(*environment);
        done->AddRef();
        // Posted even though the environment is ready, so that the handler runs from the message
        // loop and not inside this call.
        environment->post([environment, done] {
          done->Invoke(S_OK, environment);
          done->Release();
        });
        return S_OK;
      };
}

bool pump_messages_within(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG message;
    // All queued messages run before `done` is asked, because the posted jobs are often what makes
    // it true. Dispatching is the step that reaches mailbox_procedure().
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Asked before the limit is looked at, so even a limit of zero drains the queue and asks once.
    if (done()) return true;
    // The sleep below takes the smaller of this and 20 ms: with 7 ms left it lasts at most about 7
    // ms, with 500 ms left about 20.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Woken now and then too: what `done` reads may change on another thread.
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(std::min<long long>(left.count(), 20)), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

}  // namespace zelvik::test
#endif
