/*
 * Plays the WebView2 runtime inside the test process, so that the shell's handlers get their calls
 * from a message loop as they would from the real one. StandInEnvironment::factory binds the
 * runtime's StandInThread to the calling thread, and the completions that follow are queued there
 * as jobs. A message-only window receives one message or timer per job, and its procedure runs the
 * oldest job. Handlers are called through StandInThread::deliver, which records how long each took
 * and whether it ran a message loop inside. Test code drives page events through the view
 * (navigate, request, open_window, fail_process) and then reads what the objects recorded. Nothing
 * queued arrives unless the bound thread runs its messages, for which pump_messages_until is
 * there.
 */
#ifdef _WIN32
#include <objbase.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cwchar>
#include <memory>
#include <utility>

#include "platform/windows/wide_text.hpp"
#include "webview_com.hpp"
#include "webview_stand_in.hpp"

namespace zelvik::test {
namespace {

using platform::windows::narrow;
using platform::windows::widen;

// A handler held until its later delivery.
template <class Handler>
std::shared_ptr<Handler> hold(Handler* handler) {
  // The caller may release its handler as soon as the call returns, while the job that uses it
  // runs later. This reference keeps it alive until the last copy of the job is gone. A shared_ptr
  // fits because std::function needs a callable that can be copied.
  handler->AddRef();
  return std::shared_ptr<Handler>(handler, [](Handler* held) { held->Release(); });
}

// Carries no job itself: it only tells the window that one more job may be taken from the queue.
constexpr UINT kDeliver = WM_APP + 7;
// Posted as a handler is called: dispatched before the handler returned only
// by a message loop running inside it.
constexpr UINT kProbe = WM_APP + 8;
constexpr const wchar_t* kRuntimeWindowClass = L"ZelvikStandInRuntime";

// A handler's call, recorded by the runtime's thread once there is one.
HRESULT deliver_on(StandInThread* thread, std::string_view handler, const std::function<HRESULT()>& invoke) {
  // Without a thread the handler is called directly, and neither its duration nor a loop inside it
  // is recorded.
  return thread ? thread->deliver(handler, invoke) : invoke();
}

}  // namespace


StandInThread::~StandInThread() {
  // Windows lets only the creating thread destroy a window, so this has to run on the thread that
  // first called bind.
  if (window_) DestroyWindow(window_);
}

// Makes the calling thread the one that check() accepts. A repeated call keeps the existing
// window, whose messages go on arriving at the thread that created it.
void StandInThread::bind() {
  thread_ = GetCurrentThreadId();
  if (window_) return;
  WNDCLASSW type{};
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kRuntimeWindowClass;
  RegisterClassW(&type);  // fails harmlessly once the class exists
  // A child of HWND_MESSAGE is never shown and gets no broadcasts; it exists only to receive
  // posted messages and timers.
  window_ = CreateWindowExW(0, kRuntimeWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                            nullptr);
  // The procedure finds its object through this pointer, so the object must stay at the same
  // address while the window exists.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

HRESULT StandInThread::check() const {
  if (const HRESULT apartment = check_apartment(); FAILED(apartment)) return apartment;
  // Before bind, thread_ is zero and this test lets any thread through; only the apartment counts
  // then.
  if (thread_ && GetCurrentThreadId() != thread_) return RPC_E_WRONG_THREAD;
  return S_OK;
}

// Queues a job for the bound thread. Messages and timers don't say which job they stand for, so
// jobs run in the order they were queued.
void StandInThread::post(std::function<void()> job) {
  if (!window_) return;  // no environment made: nothing would ever deliver it
  {
    // The job goes in before its message is sent, so the message cannot find the queue still
    // without it.
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  if (delay.count() > 0) {
    // Each job gets a timer number of its own. With one shared number, a second post within the
    // delay would replace the first timer, leaving two jobs queued and only one wake-up.
    SetTimer(window_, ++last_timer_, UINT(delay.count()), nullptr);
  } else {
    PostMessageW(window_, kDeliver, 0, 0);
  }
}

// Calls a handler and notes whether it ran a message loop. The probe posted beforehand can reach
// procedure during invoke only if something inside the handler dispatches messages; probed then
// marks the run. Deliveries may nest when such a loop runs another job.
HRESULT StandInThread::deliver(std::string_view handler, const std::function<HRESULT()>& invoke) {
  // An index still names this run after a nested delivery has added its own entry to handler_runs.
  const size_t run = handler_runs.size();
  handler_runs.push_back({std::string(handler)});
  open_runs_.push_back(run);
  if (window_) PostMessageW(window_, kProbe, 0, 0);
  const auto began = std::chrono::steady_clock::now();
  const HRESULT result = invoke();
  // Time spent in deliveries nested in this handler counts as well.
  handler_runs[run].inside = std::chrono::steady_clock::now() - began;
  open_runs_.pop_back();
  MSG left;
  // A handler that ran no loop leaves its probe in the queue; it is taken out here so that it
  // doesn't outlast the call it was posted for.
  if (window_) PeekMessageW(&left, window_, kProbe, kProbe, PM_REMOVE);
  return result;
}

void StandInThread::probed() {
  // A loop inside the innermost handler also runs inside the handlers around it, so all open runs
  // are marked, not just the last.
  for (size_t run : open_runs_) handler_runs[run].message_loop_inside = true;
}

// The job is moved out under the lock but called after it is released: a job may reach post again,
// for instance through a handler that navigates, and post takes the same lock.
void StandInThread::run_one() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) return;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  job();
}

LRESULT CALLBACK StandInThread::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER) {  // a slow runtime's delivery is due
    // Windows timers repeat, so this one is stopped before its job runs. Otherwise a handler that
    // runs a long message loop could be interrupted by the same timer again.
    KillTimer(window, w);
    message = kDeliver;
  }
  if (message == kDeliver || message == kProbe) {
    if (auto* runtime = reinterpret_cast<StandInThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      if (message == kDeliver) {
        runtime->run_one();
      } else {
        runtime->probed();
      }
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// Finds the first line that begins with the name, matched with its exact case. With headers "A:
// 1\r\nB: 2", header("B") skips the line ending at 4, goes on at 6 and returns "2".
std::string StandInResponse::header(const std::string& name) const {
  const std::string start = name + ": ";
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    // The last line needs no CR LF after it; the step past its end then finishes the loop.
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(at, end - at);
    if (line.starts_with(start)) return line.substr(start.size());
    at = end + 2;
  }
  return "";
}

HRESULT StandInRequest::get_Uri(LPWSTR* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out(uri, out);
}
HRESULT StandInRequest::get_Method(LPWSTR* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out(method, out);
}
// An empty body gives S_OK with a null stream, so the caller must test the pointer as well as the
// result. Otherwise the stream holds its own copy of the bytes and the caller releases it.
HRESULT StandInRequest::get_Content(IStream** content) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  *content = body.empty() ? nullptr
                          : SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), UINT(body.size()));
  return S_OK;
}

// Completing again answers S_OK but takes no new place. If two requests share a sequence and the
// second completes first, it gets 1 and the first gets 2.
HRESULT StandInDeferral::Complete() {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (completed_as != 0) return S_OK;
  if (sequence) completed_as = ++*sequence;
  // The callback is emptied before it runs, so it cannot run twice even if it leads back here.
  if (auto done = std::exchange(on_complete, nullptr)) done();
  return S_OK;
}

HRESULT StandInResourceArgs::get_Request(ICoreWebView2WebResourceRequest** out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out<ICoreWebView2WebResourceRequest>(&request, out);
}
HRESULT StandInResourceArgs::put_Response(ICoreWebView2WebResourceResponse* given) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  // The cast holds only for responses made by CreateWebResourceResponse. No reference is taken,
  // because the environment keeps the object in its responses.
  response = static_cast<StandInResponse*>(given);
  return S_OK;
}
HRESULT StandInResourceArgs::GetDeferral(ICoreWebView2Deferral** out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  // A configured failure leaves deferred false, so StandInWebView::request treats the request as
  // answered when the handler returns.
  if (FAILED(deferral_result)) return deferral_result;
  deferred = true;
  return hand_out<ICoreWebView2Deferral>(&deferral, out);
}

HRESULT StandInNavigationArgs::get_Uri(LPWSTR* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out(uri, out);
}
HRESULT StandInNavigationArgs::put_Cancel(BOOL cancel) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  // Read by StandInWebView::navigate once the handler has returned; cancelling later has no effect
  // on that navigation.
  cancelled = cancel != FALSE;
  return S_OK;
}

HRESULT StandInNewWindowArgs::get_Uri(LPWSTR* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out(uri, out);
}
HRESULT StandInNewWindowArgs::put_Handled(BOOL value) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  handled = value != FALSE;
  return S_OK;
}

HRESULT StandInProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  *out = kind;
  return S_OK;
}

HRESULT StandInWebView::get_Settings(ICoreWebView2Settings** out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out<ICoreWebView2Settings>(&settings, out);
}
HRESULT StandInWebView::get_Source(LPWSTR* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out(source, out);
}
HRESULT StandInWebView::Navigate(LPCWSTR uri) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (FAILED(navigate_result)) return navigate_result;
  if (!thread) return E_UNEXPECTED;  // a view no environment made shows nothing
  // Only accepted navigations are logged: a refused call or a configured failure returns before
  // this line.
  calls.push_back("Navigate " + narrow(uri));
  if (navigation_never_answers) return S_OK;
  // The navigation's events come from the loop, after the call.
  thread->post([this, target = narrow(uri)] { navigate(target); });
  return S_OK;
}
// The address is read when the job runs, not now. After Navigate("a") and then Reload(), the first
// job sets source to "a" and the reload navigates there, unless the first was cancelled.
HRESULT StandInWebView::Reload() {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (!thread) return E_UNEXPECTED;
  ++reloads;
  thread->post([this] { navigate(source); });
  return S_OK;
}
// Records the script without running it. The id is fixed at the call from the number of scripts so
// far, so the first gets "1" and the second "2", whatever the order of later events.
HRESULT StandInWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (!thread) return E_UNEXPECTED;
  scripts.push_back(narrow(script));
  calls.emplace_back("AddScriptToExecuteOnDocumentCreated");
  if (done && !script_never_answers) {
    thread->post([this, held = hold(done), id = std::to_string(scripts.size())] {
      // Logged just before the handler runs, so calls shows whether a Navigate came before or
      // after the script was reported as added.
      calls.emplace_back("script added");
      thread->deliver("ScriptAdded", [&] {
        return held->Invoke(script_result, SUCCEEDED(script_result) ? widen(id).c_str() : nullptr);
      });
    });
  }
  return S_OK;
}
// The script is only recorded. A success reports the JSON text "null", and script_result decides
// the outcome here as it does for added scripts.
HRESULT StandInWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (!thread) return E_UNEXPECTED;
  executed.push_back(narrow(script));
  if (done) {
    thread->post([this, held = hold(done)] {
      thread->deliver("ExecuteScriptCompleted", [&] {
        return held->Invoke(script_result, SUCCEEDED(script_result) ? L"null" : nullptr);
      });
    });
  }
  return S_OK;
}
HRESULT StandInWebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (FAILED(filter_result)) return filter_result;
  // Filters are kept for inspection only; request() raises its event whether or not one matches.
  filters.push_back(narrow(uri));
  return S_OK;
}
HRESULT StandInWebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                 EventRegistrationToken* token) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  // Each event has a single handler slot, which is why the remove methods can ignore the token
  // they are given.
  return subscribe(on_request, handler, token, 1);
}
HRESULT StandInWebView::remove_WebResourceRequested(EventRegistrationToken) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return unsubscribe(on_request);
}
HRESULT StandInWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                               EventRegistrationToken* token) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return subscribe(on_navigation, handler, token, 2);
}
HRESULT StandInWebView::remove_NavigationStarting(EventRegistrationToken) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return unsubscribe(on_navigation);
}
HRESULT StandInWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                               EventRegistrationToken* token) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return subscribe(on_new_window, handler, token, 3);
}
HRESULT StandInWebView::remove_NewWindowRequested(EventRegistrationToken) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return unsubscribe(on_new_window);
}
HRESULT StandInWebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                           EventRegistrationToken* token) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return subscribe(on_content, handler, token, 4);
}
HRESULT StandInWebView::remove_ContentLoading(EventRegistrationToken) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return unsubscribe(on_content);
}
HRESULT StandInWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                          EventRegistrationToken* token) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return subscribe(on_process_failed, handler, token, 5);
}
HRESULT StandInWebView::remove_ProcessFailed(EventRegistrationToken) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return unsubscribe(on_process_failed);
}

// Raises NavigationStarting, then ContentLoading if the handler didn't cancel. During the first
// event source still holds the old address, and a cancelled navigation leaves it unchanged and
// returns false.
bool StandInWebView::navigate(const std::string& uri) {
  auto& args = navigations.emplace_back();
  args.thread = thread;
  args.uri = uri;
  if (on_navigation) {
    deliver_on(thread, "NavigationStarting", [&] { return on_navigation->Invoke(this, &args); });
  }
  if (args.cancelled) return false;
  source = uri;
  // The event arguments are null here, so a ContentLoading handler must not read them.
  if (on_content) deliver_on(thread, "ContentLoading", [&] { return on_content->Invoke(this, nullptr); });
  return true;
}

// Plays a page's request and reports the finished answer through answered exactly once if the
// shell completes it: from Complete when a deferral was taken, otherwise right after the handler.
// With no handler subscribed, answered still runs, with a null response.
StandInResourceArgs& StandInWebView::request(const std::string& uri, const std::string& method,
                                             const std::string& body,
                                             std::function<void(StandInResourceArgs&)> answered) {
  auto& args = requests.emplace_back();
  args.request.uri = uri;
  args.request.method = method;
  args.request.body = body;
  // The handler can reach all three objects, so each needs the thread before the event is raised.
  args.thread = args.request.thread = args.deferral.thread = thread;
  args.deferral_result = deferral_result;
  args.deferral.sequence = &completions;
  // Set before the handler is called, because the handler may take the deferral and complete it
  // before returning. The reference to args stays valid as requests grows, since adding at the end
  // of a deque doesn't move its elements.
  if (answered) args.deferral.on_complete = [answered, &args] { answered(args); };
  if (on_request) deliver_on(thread, "WebResourceRequested", [&] { return on_request->Invoke(this, &args); });
  if (!args.deferred) {
    args.deferral.on_complete = nullptr;
    if (answered) answered(args);
  }
  return args;
}

StandInNewWindowArgs& StandInWebView::open_window(const std::string& uri) {
  auto& args = new_windows.emplace_back();
  args.thread = thread;
  args.uri = uri;
  if (on_new_window) {
    deliver_on(thread, "NewWindowRequested", [&] { return on_new_window->Invoke(this, &args); });
  }
  return args;
}

// Only raises the event; the view's source and subscriptions stay as they were, so any recovery
// seen afterwards comes from the handler.
void StandInWebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto& args = process_failures.emplace_back();
  args.thread = thread;
  args.kind = kind;
  if (on_process_failed) {
    deliver_on(thread, "ProcessFailed", [&] { return on_process_failed->Invoke(this, &args); });
  }
}

HRESULT StandInController::get_Bounds(RECT* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  *out = bounds;
  return S_OK;
}
HRESULT StandInController::put_Bounds(RECT given) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  bounds = given;
  // Logged in the same list as the visibility and parent window calls, so a test can compare their
  // order.
  calls.push_back("put_Bounds " + std::to_string(given.left) + " " + std::to_string(given.top) + " " +
                  std::to_string(given.right) + " " + std::to_string(given.bottom));
  return S_OK;
}
HRESULT StandInController::get_ParentWindow(HWND* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  calls.emplace_back("get_ParentWindow");
  *out = parent;
  return S_OK;
}
HRESULT StandInController::NotifyParentWindowPositionChanged() {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  calls.emplace_back("NotifyParentWindowPositionChanged");
  return S_OK;
}
HRESULT StandInController::put_IsVisible(BOOL given) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  visible = given != FALSE;
  calls.push_back(std::string("put_IsVisible ") + (visible ? "1" : "0"));
  return S_OK;
}
HRESULT StandInController::get_IsVisible(BOOL* out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  *out = visible ? TRUE : FALSE;
  return S_OK;
}
HRESULT StandInController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  focus_moves.push_back(reason);
  return S_OK;
}
HRESULT StandInController::get_CoreWebView2(ICoreWebView2** out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  return hand_out<ICoreWebView2>(&view, out);
}
HRESULT StandInController::Close() {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  closed = true;
  // Runs after closed is set, so the callback already sees the controller as closed. It isn't
  // cleared, so a second Close runs it again.
  if (on_close) on_close();
  return S_OK;
}

// Has to come before the controller is handed out: while the view has no thread, Navigate and
// Reload answer E_UNEXPECTED.
void StandInController::adopt(StandInThread* runtime) {
  thread = view.thread = view.settings.thread = runtime;
}

HRESULT StandInEnvironment::CreateCoreWebView2Controller(
    HWND given, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  if (!done) return E_INVALIDARG;
  if (controller_never_answers) return S_OK;
  runtime.post([this, given, held = hold(done)] {
    // The configured result is read when the job runs, so a test can still change it after the
    // call. A failure makes no controller and leaves the first one available.
    if (FAILED(controller_result)) {
      runtime.deliver("ControllerCompleted", [&] { return held->Invoke(controller_result, nullptr); });
      return;
    }
    // A parent window marks the first controller as taken. Of two successful calls with real
    // windows, the first gets controller and the second more_controllers[0]; the deque keeps
    // earlier ones at their addresses.
    StandInController& made = controller.parent ? more_controllers.emplace_back() : controller;
    made.adopt(&runtime);
    made.parent = given;
    runtime.deliver("ControllerCompleted", [&] { return held->Invoke(S_OK, &made); });
  });
  return S_OK;
}

HRESULT StandInEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) {
  if (const HRESULT refused = check(); FAILED(refused)) return refused;
  auto& response = responses.emplace_back();
  response.thread = &runtime;
  response.status = status;
  response.reason = reason ? narrow(reason) : "";
  response.headers = headers ? narrow(headers) : "";
  // The content is read now, so the body can be inspected without the stream the shell passed in.
  response.body = read_stream(content);
  return hand_out<ICoreWebView2WebResourceResponse>(&response, out);
}

// The returned function refers to this environment, which must outlive it and the jobs it queues.
EnvironmentFactory StandInEnvironment::factory() {
  return
      [this](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        // Only the apartment is tested, since the call itself decides which thread the runtime
        // belongs to.
        if (const HRESULT refused = check_apartment(); FAILED(refused)) return refused;
        if (!done) return E_INVALIDARG;
        // Must come before the post below: without a window, post drops the job and the completion
        // would never arrive.
        runtime.bind();
        thread = &runtime;
        user_data_folder = folder;
        // Counts accepted attempts, including those that later fail or are never answered.
        ++created;
        if (creation_never_answers) return S_OK;
        runtime.post([this, held = hold(done)] {
          runtime.deliver("EnvironmentCompleted", [&] {
            return FAILED(creation_result) ? held->Invoke(creation_result, nullptr)
                                           : held->Invoke(S_OK, this);
          });
        });
        return S_OK;
      };
}

// The controller made last. Before any is made this is the first one, still without a thread or
// parent.
StandInController& StandInEnvironment::current() {
  return more_controllers.empty() ? controller : more_controllers.back();
}

// The condition is tried before each message, so a wait already satisfied dispatches nothing. The
// limit is looked at only when the queue is empty, so messages already waiting are still handled
// after it has passed.
bool pump_messages_until(const std::function<bool()>& done, std::string_view what,
                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MSG message;
  while (!done()) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The loop that runs around this wait is the one to end.
        PostQuitMessage(int(message.wParam));
        // Looking for a message can also run calls sent from other threads, so the condition may
        // have become true since the loop tested it.
        if (done()) return true;
        ADD_FAILURE() << "the message loop was asked to end while waiting for " << what;
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      continue;
    }
    // Rounded up so that the wait doesn't give up early: 0.4 ms left becomes 1, where cutting it
    // off would give 0 and fail the test.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no " << what << " within " << limit.count() << " ms of running the messages";
      return false;
    }
    // Sleeps until a message comes or the time is up, then the condition is tried again. A change
    // made by another thread without a message is noticed only at the next wake-up. The flag makes
    // the wait return for input that is already in the queue.
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

}  // namespace zelvik::test
#endif
