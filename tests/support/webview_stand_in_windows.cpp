/*
 * Backs the WebView2 COM interfaces with plain in-memory objects, so that a test can play the
 * browser, and adds a message pump with a time limit. A test calls navigate, request or
 * open_window on the view; each stores an argument object, invokes the subscribed handler with it
 * and leaves the handler's decisions there to be read. In the other direction, calls made through
 * the COM interfaces mostly record what they were given. The environment supplies the controller,
 * which leads to the view, and the responses that a request handler puts into its arguments.
 */
#ifdef _WIN32
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cwchar>
#include <utility>

#include "platform/windows/wide_text.hpp"
#include "webview_stand_in.hpp"

namespace zelvik::test {
namespace {

using platform::windows::narrow;
using platform::windows::widen;

// A copy the caller frees with CoTaskMemFree, as the runtime hands texts out.
HRESULT hand_out(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring wide = widen(text);
  // The extra element holds the terminating zero, which the copy below includes: "ab" takes three
  // wchar_t.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
  *out = copy;
  return S_OK;
}

// Callers name the interface as T explicitly, since the object is of a derived class and deduction
// from the two arguments would disagree.
template <class T>
HRESULT hand_out(T* object, T** out) {
  if (!out) return E_POINTER;
  // The reference added here belongs to the caller, who releases it as with any COM out parameter.
  object->AddRef();
  *out = object;
  return S_OK;
}

// Each event has one slot, so a second subscription replaces the first. The slot holds its own
// reference to the handler until it is replaced or unsubscribed.
template <class Handler>
HRESULT subscribe(Handler*& slot, Handler* handler, EventRegistrationToken* token, INT64 value) {
  if (slot) slot->Release();
  slot = handler;
  handler->AddRef();
  token->value = value;
  return S_OK;
}

// The callers drop the token they are given, so whatever handler is in the slot goes. A repeated
// call finds null and changes nothing.
template <class Handler>
HRESULT unsubscribe(Handler*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
  return S_OK;
}

// Reads from the stream's current position until a read fails or yields nothing; a short read does
// not end the loop. 5000 bytes may arrive as 4096, then 904, then 0. A null stream counts as
// empty.
std::string read_stream(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
  return bytes;
}

}  // namespace

// The match is case-sensitive and the first matching line wins. In "A: 1\r\nB: 2", looking for "B"
// skips the line ending at 4, resumes at 6 and returns "2". An absent header and an empty value
// both give "".
std::string StandInResponse::header(const std::string& name) const {
  const std::string start = name + ": ";
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(at, end - at);
    if (line.starts_with(start)) return line.substr(start.size());
    at = end + 2;
  }
  return "";
}

HRESULT StandInRequest::get_Uri(LPWSTR* out) { return hand_out(uri, out); }
HRESULT StandInRequest::get_Method(LPWSTR* out) { return hand_out(method, out); }
// An empty body is reported as success with a null stream, so callers must check the pointer as
// well as the result.
HRESULT StandInRequest::get_Content(IStream** content) {
  *content = body.empty() ? nullptr
                          : SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), UINT(body.size()));
  return S_OK;
}

HRESULT StandInDeferral::Complete() {
  // Zero means not completed yet, which is why the numbering below increments first and starts at
  // 1. Only the first numbered completion counts.
  if (completed_as != 0) return S_OK;
  if (sequence) completed_as = ++*sequence;
  // The callback is taken out before it runs, so a Complete made from inside it cannot run it
  // again.
  if (auto done = std::exchange(on_complete, nullptr)) done();
  return S_OK;
}

HRESULT StandInResourceArgs::get_Request(ICoreWebView2WebResourceRequest** out) {
  return hand_out<ICoreWebView2WebResourceRequest>(&request, out);
}
HRESULT StandInResourceArgs::put_Response(ICoreWebView2WebResourceResponse* given) {
  // The downcast holds only for responses made by StandInEnvironment::CreateWebResourceResponse.
  response = static_cast<StandInResponse*>(given);
  return S_OK;
}
HRESULT StandInResourceArgs::GetDeferral(ICoreWebView2Deferral** out) {
  // Tells request() that the answer comes with Complete, not with the handler's return.
  deferred = true;
  return hand_out<ICoreWebView2Deferral>(&deferral, out);
}

HRESULT StandInNavigationArgs::get_Uri(LPWSTR* out) { return hand_out(uri, out); }
HRESULT StandInNavigationArgs::put_Cancel(BOOL cancel) {
  cancelled = cancel != FALSE;
  return S_OK;
}

HRESULT StandInNewWindowArgs::get_Uri(LPWSTR* out) { return hand_out(uri, out); }
HRESULT StandInNewWindowArgs::put_Handled(BOOL value) {
  handled = value != FALSE;
  return S_OK;
}

HRESULT StandInWebView::get_Settings(ICoreWebView2Settings** out) {
  return hand_out<ICoreWebView2Settings>(&settings, out);
}
HRESULT StandInWebView::get_Source(LPWSTR* out) { return hand_out(source, out); }
HRESULT StandInWebView::Navigate(LPCWSTR uri) {
  navigate(narrow(uri));
  return S_OK;
}
HRESULT StandInWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  scripts.push_back(narrow(script));
  // Completion is reported before this call returns, with the same id for every script.
  if (done) done->Invoke(S_OK, L"1");
  return S_OK;
}
HRESULT StandInWebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  // Filters are only recorded; request() invokes the handler whether or not one matches.
  filters.push_back(narrow(uri));
  return S_OK;
}
HRESULT StandInWebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                 EventRegistrationToken* token) {
  return subscribe(on_request, handler, token, 1);
}
HRESULT StandInWebView::remove_WebResourceRequested(EventRegistrationToken) {
  return unsubscribe(on_request);
}
HRESULT StandInWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                               EventRegistrationToken* token) {
  return subscribe(on_navigation, handler, token, 2);
}
HRESULT StandInWebView::remove_NavigationStarting(EventRegistrationToken) {
  return unsubscribe(on_navigation);
}
HRESULT StandInWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                               EventRegistrationToken* token) {
  return subscribe(on_new_window, handler, token, 3);
}
HRESULT StandInWebView::remove_NewWindowRequested(EventRegistrationToken) {
  return unsubscribe(on_new_window);
}
HRESULT StandInWebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                           EventRegistrationToken* token) {
  return subscribe(on_content, handler, token, 4);
}
HRESULT StandInWebView::remove_ContentLoading(EventRegistrationToken) { return unsubscribe(on_content); }

// The source changes only once the navigation handler has let the address pass, so a cancelled
// navigation keeps the old one and loads no content. The content handler receives null arguments
// and must not use them.
bool StandInWebView::navigate(const std::string& uri) {
  auto& args = navigations.emplace_back();
  args.uri = uri;
  if (on_navigation) on_navigation->Invoke(this, &args);
  if (args.cancelled) return false;
  source = uri;
  if (on_content) on_content->Invoke(this, nullptr);
  return true;
}

StandInResourceArgs& StandInWebView::request(const std::string& uri, const std::string& method,
                                             const std::string& body,
                                             std::function<void(StandInResourceArgs&)> answered) {
  auto& args = requests.emplace_back();
  args.request.uri = uri;
  args.request.method = method;
  args.request.body = body;
  args.deferral.sequence = &completions;
  // The callback keeps a reference to the stored arguments, so they must stay in place while later
  // requests are added.
  if (answered) args.deferral.on_complete = [answered, &args] { answered(args); };
  if (on_request) on_request->Invoke(this, &args);
  // Without a deferral the answer is final when the handler returns. Clearing the callback keeps a
  // later Complete from reporting it twice; with a deferral, Complete reports it, even from within
  // the handler.
  if (!args.deferred) {
    args.deferral.on_complete = nullptr;
    if (answered) answered(args);
  }
  return args;
}

StandInNewWindowArgs& StandInWebView::open_window(const std::string& uri) {
  auto& args = new_windows.emplace_back();
  args.uri = uri;
  if (on_new_window) on_new_window->Invoke(this, &args);
  return args;
}

HRESULT StandInController::get_Bounds(RECT* out) {
  *out = bounds;
  return S_OK;
}
HRESULT StandInController::put_Bounds(RECT given) {
  bounds = given;
  // The log keeps calls in order with their values, such as "put_Bounds 0 0 800 600".
  calls.push_back("put_Bounds " + std::to_string(given.left) + " " + std::to_string(given.top) + " " +
                  std::to_string(given.right) + " " + std::to_string(given.bottom));
  return S_OK;
}
HRESULT StandInController::get_ParentWindow(HWND* out) {
  calls.emplace_back("get_ParentWindow");
  *out = parent;
  return S_OK;
}
HRESULT StandInController::NotifyParentWindowPositionChanged() {
  calls.emplace_back("NotifyParentWindowPositionChanged");
  return S_OK;
}
HRESULT StandInController::put_IsVisible(BOOL given) {
  visible = given != FALSE;
  calls.push_back(std::string("put_IsVisible ") + (visible ? "1" : "0"));
  return S_OK;
}
HRESULT StandInController::get_IsVisible(BOOL* out) {
  *out = visible ? TRUE : FALSE;
  return S_OK;
}
HRESULT StandInController::get_CoreWebView2(ICoreWebView2** out) {
  return hand_out<ICoreWebView2>(&view, out);
}
HRESULT StandInController::Close() {
  closed = true;
  return S_OK;
}

HRESULT StandInEnvironment::CreateCoreWebView2Controller(
    HWND given, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  // A parent that is already set marks the first controller as taken; further ones go to the list.
  StandInController& made = controller.parent ? more_controllers.emplace_back() : controller;
  made.parent = given;
  return done->Invoke(S_OK, &made);
}

HRESULT StandInEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
  auto& response = responses.emplace_back();
  response.status = status;
  response.reason = reason ? narrow(reason) : "";
  response.headers = headers ? narrow(headers) : "";
  // The stream is drained now, so the body can be read later without it.
  response.body = read_stream(content);
  return hand_out<ICoreWebView2WebResourceResponse>(&response, out);
}

// Runs this thread's messages until done() holds, checking it before each message. The time limit
// is looked at only when the queue is empty. Quitting or running out of time records a test
// failure and returns false.
bool pump_messages_until(const std::function<bool()>& done, std::string_view what,
                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MSG message;
  while (!done()) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The loop that runs around this wait is the one to end.
        PostQuitMessage(int(message.wParam));
        // PeekMessageW also delivers messages sent from other threads, so the condition may have
        // come true since the loop tested it.
        if (done()) return true;
        ADD_FAILURE() << "the message loop was asked to end while waiting for " << what;
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      continue;
    }
    // Rounding up keeps a remainder of 0.4 ms as a 1 ms wait; truncation would make it 0 and give
    // up early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no " << what << " within " << limit.count() << " ms of running the messages";
      return false;
    }
    // The flag makes the wait return for input that is already queued but was seen before;
    // otherwise it could sleep until the deadline.
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

}  // namespace zelvik::test
#endif
