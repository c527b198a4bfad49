#include "shell/win32/win32_shell.hpp"

#include <dwmapi.h>
#include <fmt/format.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <utility>

#include "engine/online/log/updater_log.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/model/bridge_script.hpp"
#include "shell/model/page_response.hpp"
#include "shell/win32/com_handler.hpp"
#include "shell/win32/dpi_functions.hpp"
#include "shell/win32/frameless_edges.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/window_icon.hpp"

namespace zelvik {
namespace {

using Microsoft::WRL::ComPtr;
using platform::windows::narrow;
using platform::windows::widen;

constexpr const wchar_t* kWindowClass = L"ZelvikMainWindow";
constexpr const wchar_t* kExternalWindowClass = L"ZelvikExternalWindow";
// Far above any call's text; a larger body is not a call of this page.
constexpr ULONG kCallBodyLimit = 4 * 1024 * 1024;
// Posted to the window "main": make the web view again, outside the event
// that told of its browser process's end.
constexpr UINT kRecreateWebView = WM_APP + 40;
// The window "main"'s timer of the start's step whose answer is due.
constexpr UINT_PTR kStepTimer = 75;

using EnvironmentDone = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerDone = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>;
using ResourceRequested = ComHandler<ICoreWebView2WebResourceRequestedEventHandler,
                                     IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = ComHandler<ICoreWebView2NavigationStartingEventHandler,
                                      IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                      ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = ComHandler<ICoreWebView2NewWindowRequestedEventHandler,
                                      IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2NewWindowRequestedEventArgs*>;
using ContentLoading = ComHandler<ICoreWebView2ContentLoadingEventHandler,
                                  IID_ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                                  ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed =
    ComHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
               ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
// The window "external": the link's page failed with its process.
constexpr const char* kExternalProcessFailedLog = "процесс окна ссылки WebView2 завершился, окно закрыто";

using ScriptAdded = ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                               LPCWSTR>;

// What both web views keep from the browser: no developer tools, zoom keys,
// context menu or status bar in the launcher's windows.
void apply_view_settings(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(&settings)) || !settings) return;
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
}

// The window of `type` this thread made, or null; `visible_only` skips hidden ones.
HWND thread_window_of_class(const wchar_t* type, bool visible_only) {
  struct Search {
    const wchar_t* type;
    bool visible_only;
    HWND found = nullptr;
  } search{type, visible_only};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM l) {
        auto* wanted = reinterpret_cast<Search*>(l);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wcscmp(name, wanted->type) != 0) return TRUE;
        if (wanted->visible_only && !IsWindowVisible(window)) return TRUE;
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A text the web view allocated, as UTF-8; the web view's copy is freed.
std::string take_text(LPWSTR text) {
  if (!text) return {};
  std::string value = narrow(text);
  CoTaskMemFree(text);
  return value;
}

// The path of a URL under the page origin ("" for the origin itself), without
// its query or fragment; nullopt for any other URL.
std::optional<std::string> page_path(std::string_view url) {
  if (!is_page_origin(url, kHttpPage)) return std::nullopt;
  const auto after_scheme = url.find("://");
  const auto start = url.find('/', after_scheme + 3);
  if (start == std::string_view::npos) return std::string();
  auto path = url.substr(start);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

// The whole request body, "" without one; nullopt past the limit or on a read failure.
std::optional<std::string> call_body(ICoreWebView2WebResourceRequest* request) {
  ComPtr<IStream> stream;
  if (FAILED(request->get_Content(&stream)) || !stream) return std::string();
  std::string body;
  char chunk[16384];
  for (;;) {
    ULONG got = 0;
    const HRESULT read = stream->Read(chunk, sizeof chunk, &got);
    if (FAILED(read)) return std::nullopt;
    if (got == 0) break;
    if (body.size() + got > kCallBodyLimit) return std::nullopt;
    body.append(chunk, got);
    if (read == S_FALSE) break;
  }
  return body;
}

// `policy` is null for answers that carry none (the page's calls).
void respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
             std::string_view reason, std::string_view mime, const std::string& body, const std::string* policy) {
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), UINT(body.size())));
  std::string headers = "Content-Type: " + std::string(mime);
  if (policy) headers += "\r\nContent-Security-Policy: " + *policy;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment->CreateWebResourceResponse(stream.Get(), status, widen(reason).c_str(),
                                                       widen(headers).c_str(), &response))) {
    args->put_Response(response.Get());
  }
}

}  // namespace

SIZE Win32Shell::inner_size_at(const WindowDefinition& definition, UINT dpi) {
  return {LONG(std::lround(definition.width * dpi / 96.0)), LONG(std::lround(definition.height * dpi / 96.0))};
}

Win32Shell::Win32Shell(const AppContext& context, Win32ShellHooks hooks, EnvironmentFactory environment,
                       std::wstring user_data_folder)
    : context_(context),
      hooks_(std::move(hooks)),
      environment_factory_(std::move(environment)),
      user_data_folder_(std::move(user_data_folder)),
      bridge_(context.permissions,
              PageBridgeHooks{hooks_.invoke, [this](std::string_view key) { return window_operation(key); }, {}},
              false, [](std::function<void()> job) { run_on_main(std::move(job)); }) {
  start_main_thread_queue();
  app_events().attach(&bridge_.events());
}

Win32Shell::~Win32Shell() {
  alive_.reset();  // jobs still queued for the loop find no shell
  // First: once this returns no thread is inside the page events, and none gets there.
  app_events().attach(nullptr);
  // A window still open goes without the exit it would ask for: the loop is over.
  hooks_.on_run_event = nullptr;
  if (external_) DestroyWindow(external_);
  if (window_) DestroyWindow(window_);
  release_web_view();
  bridge_.events().attach(false);
  if (icon_) DestroyIcon(icon_);
}

void Win32Shell::create_main_window() {
  const WindowDefinition& def = context_.main_window;
  icon_ = make_window_icon(context_.default_window_icon);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The page's own background (the body's in ui/src/styles.css) until its first frame.
  static const HBRUSH page_background = CreateSolidBrush(RGB(0xf4, 0xf5, 0xf7));
  type.hbrBackground = page_background;
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);  // fails harmlessly once the class exists
  // A full frame for the system's shadow, snapping and resizing borders; its
  // visible part is taken away in WM_NCCALCSIZE (the page draws its own bar).
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!def.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  window_ = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, widen(def.title).c_str(), style, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, type.hInstance, this);
  if (!window_) return;
  if (icon_) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  if (!def.decorations && def.shadow) {
    const MARGINS shadow{0, 0, 1, 0};
    DwmExtendFrameIntoClientArea(window_, &shadow);
  }
  const SIZE inner = inner_size_at(def, dpi_for_window(window_));
  RECT outer{0, 0, inner.cx, inner.cy};
  if (def.decorations) adjust_window_rect_for_dpi(&outer, style, FALSE, WS_EX_APPWINDOW, dpi_for_window(window_));
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  int x = 0, y = 0;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (def.centered && GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    const RECT& area = monitor.rcWork;
    x = area.left + (area.right - area.left - width) / 2;
    y = area.top + (area.bottom - area.top - height) / 2;
  }
  SetWindowPos(window_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

LRESULT CALLBACK Win32Shell::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* made = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made->lpCreateParams));
  }
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!shell || (shell->window_ && shell->window_ != window)) return DefWindowProcW(window, message, w, l);
  if (!shell->window_) shell->window_ = window;
  return guard_callback([&] { return shell->on_message(message, w, l); },
                        [&] { return DefWindowProcW(window, message, w, l); });
}

LRESULT Win32Shell::on_message(UINT message, WPARAM w, LPARAM l) {
  const WindowDefinition& def = context_.main_window;
  switch (message) {
    case WM_NCCALCSIZE:
      // Frameless: the client area is the whole window. A maximised window
      // keeps inside the monitor's work area (its frame would hang over).
      if (w && !def.decorations) {
        if (IsZoomed(window_)) {
          auto* rect = &reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0];
          MONITORINFO monitor{};
          monitor.cbSize = sizeof monitor;
          if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) *rect = monitor.rcWork;
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (!def.decorations) return frameless_hit_test(window_, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      break;
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpi_for_window(window_);
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      limits->ptMinTrackSize.x = LONG(std::lround(def.min_width * dpi / 96.0));
      limits->ptMinTrackSize.y = LONG(std::lround(def.min_height * dpi / 96.0));
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fit_view();
      break;
    // The web view hosting rule: the host window passes the keyboard focus
    // on to the view whenever it gets it (activation, restore, a click on
    // the taskbar button), or typing would stop at the host.
    case WM_SETFOCUS:
      focus_web_view();
      return 0;
    case WM_ACTIVATE: {
      const LRESULT result = DefWindowProcW(window_, message, w, l);
      if (LOWORD(w) != WA_INACTIVE && !HIWORD(w)) focus_web_view();
      return result;
    }
    case kRecreateWebView:
      recreate_web_view();
      return 0;
    case WM_TIMER:
      if (w != kStepTimer) break;
      step_timed_out();
      return 0;
    case WM_MOVE:
      // The runtime places its own popups (a select's list, the IME, the
      // accessibility tree) from the parent's position.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_QUERYENDSESSION:
      return TRUE;  // the launcher never holds a log-off up
    case WM_ENDSESSION:
      if (w && hooks_.on_session_end) hooks_.on_session_end(*this);
      return 0;
    case WM_DESTROY: {
      bridge_.events().attach(false);
      HWND gone = std::exchange(window_, nullptr);
      SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
      // The launcher is ending from here on, before the web view is let go:
      // its browser process takes a second or more to end, and a launch
      // going on meanwhile would start its game.
      if (hooks_.on_run_event) hooks_.on_run_event(*this, {RunEventKind::WindowDestroyed, "main"});
      release_web_view();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void Win32Shell::start_web_view() {
  if (!window_) return;
  if (!environment_factory_) {
    web_view_failed(WebViewStep::Loader, hooks_.loader_error);
    return;
  }
  const int generation = ++generation_;
  auto* done = new EnvironmentDone([this, generation](HRESULT result, ICoreWebView2Environment* environment) {
    if (generation != generation_) return S_OK;  // a web view given up meanwhile
    step_answered();
    return environment_ready(result, environment);
  });
  await_step(WebViewStep::Environment);
  const HRESULT started = environment_factory_(user_data_folder_, done);
  done->Release();
  if (FAILED(started)) web_view_failed(WebViewStep::Environment, started);
}

HRESULT Win32Shell::environment_ready(HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    web_view_failed(WebViewStep::Environment, FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  if (!window_) return S_OK;
  environment_ = environment;
  const int generation = generation_;
  auto* done = new ControllerDone([this, generation](HRESULT made, ICoreWebView2Controller* controller) {
    if (generation != generation_) {
      if (controller) controller->Close();
      return S_OK;
    }
    step_answered();
    return controller_ready(made, controller);
  });
  await_step(WebViewStep::Controller);
  const HRESULT started = environment_->CreateCoreWebView2Controller(window_, done);
  done->Release();
  if (FAILED(started)) web_view_failed(WebViewStep::Controller, started);
  return S_OK;
}

HRESULT Win32Shell::controller_ready(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    web_view_failed(WebViewStep::Controller, FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  if (!window_) {
    controller->Close();
    return S_OK;
  }
  controller_ = controller;
  if (FAILED(controller_->get_CoreWebView2(&view_)) || !view_) {
    release_web_view();
    web_view_failed(WebViewStep::Controller, E_FAIL);
    return S_OK;
  }
  apply_view_settings(view_.Get());
  fit_view();
  // A view made again while the window is away stays away with it.
  if (!IsWindowVisible(window_) && page_started_) controller_->put_IsVisible(FALSE);

  // The page and its calls come from the shell, under the page origin only:
  // without the filter the page would never load.
  const std::wstring filter = widen(std::string(kHttpPageOrigin) + "/*");
  if (const HRESULT filtered =
          view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(filtered)) {
    release_web_view();
    web_view_failed(WebViewStep::Filter, filtered);
    return S_OK;
  }
  EventRegistrationToken token{};
  auto* requested = new ResourceRequested([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    return on_resource_requested(args);
  });
  if (SUCCEEDED(view_->add_WebResourceRequested(requested, &token))) {
    unsubscribe_.push_back([view = view_, token] { view->remove_WebResourceRequested(token); });
  }
  requested->Release();

  auto* starting = new NavigationStarting([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    // Cancelled until the guard allows it: a guard that fails midway lets nothing through.
    args->put_Cancel(TRUE);
    const LinkOpener later = [this](std::string_view url) { open_outside_later(url); };
    if (guard_navigation("main", take_text(uri), later, kHttpPage)) args->put_Cancel(FALSE);
    return S_OK;
  });
  if (SUCCEEDED(view_->add_NavigationStarting(starting, &token))) {
    unsubscribe_.push_back([view = view_, token] { view->remove_NavigationStarting(token); });
  }
  starting->Release();

  // No page-made windows: a web link the page opens in a new window goes to the browser.
  auto* new_window = new NewWindowRequested([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    const std::string url = take_text(uri);
    if (judge_navigation("main", url, kHttpPage) == NavigationVerdict::OpenOutside) open_outside_later(url);
    return S_OK;
  });
  if (SUCCEEDED(view_->add_NewWindowRequested(new_window, &token))) {
    unsubscribe_.push_back([view = view_, token] { view->remove_NewWindowRequested(token); });
  }
  new_window->Release();

  auto* loading = new ContentLoading([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
    bridge_.events().page_replaced();
    unresponsive_reports_ = 0;  // a new document: its renderer answers
    if (awaited_ == WebViewStep::Navigation) {
      step_answered();
      page_shown();
    }
    return S_OK;
  });
  if (SUCCEEDED(view_->add_ContentLoading(loading, &token))) {
    unsubscribe_.push_back([view = view_, token] { view->remove_ContentLoading(token); });
  }
  loading->Release();

  auto* failed = new ProcessFailed(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); });
  if (SUCCEEDED(view_->add_ProcessFailed(failed, &token))) {
    unsubscribe_.push_back([view = view_, token] { view->remove_ProcessFailed(token); });
  }
  failed->Release();

  // The page may run only with window.__ZELVIK__ in place: the start page
  // waits for the runtime to report the script added.
  const int generation = generation_;
  auto* added = new ScriptAdded(
      [this, generation](HRESULT added_as, LPCWSTR) { return script_added(generation, added_as); });
  await_step(WebViewStep::Script);
  const HRESULT adding = view_->AddScriptToExecuteOnDocumentCreated(widen(kBridgeScript).c_str(), added);
  added->Release();
  if (FAILED(adding)) {
    release_web_view();
    web_view_failed(WebViewStep::Script, adding);
  }
  return S_OK;
}

HRESULT Win32Shell::script_added(int generation, HRESULT result) {
  if (generation != generation_ || !view_) return S_OK;
  step_answered();
  if (FAILED(result)) {
    release_web_view();
    web_view_failed(WebViewStep::Script, result);
    return S_OK;
  }
  bridge_.events().attach(true);
  const std::wstring start = widen(std::string(kHttpPageOrigin) + "/" + context_.main_window.page);
  // Answered by the document's loading (ContentLoading).
  await_step(WebViewStep::Navigation);
  if (const HRESULT navigated = view_->Navigate(start.c_str()); FAILED(navigated)) {
    release_web_view();
    web_view_failed(WebViewStep::Navigation, navigated);
  }
  return S_OK;
}

void Win32Shell::page_shown() {
  page_started_ = true;
  page_shown_at_ = hooks_.timing.now();
  if (window_ && IsWindowVisible(window_) && GetForegroundWindow() == window_) focus_web_view();
}

void Win32Shell::await_step(WebViewStep step) {
  awaited_ = step;
  if (window_)
    SetTimer(window_, kStepTimer, UINT(std::max<int64_t>(hooks_.timing.step_limit.count(), 1)), nullptr);
}

void Win32Shell::step_answered() {
  awaited_.reset();
  if (window_) KillTimer(window_, kStepTimer);
}

void Win32Shell::step_timed_out() {
  const auto step = awaited_;
  step_answered();
  if (!step) return;
  updater_log(
      fmt::format("WebView2 не ответил за {} с, запуск окна лаунчера прерван",
                  std::chrono::duration_cast<std::chrono::seconds>(hooks_.timing.step_limit).count()));
  web_view_failed(*step, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
}

void Win32Shell::open_outside_later(std::string_view url) {
  // The desktop's opening (ShellExecuteEx) may run a message loop of its
  // own, which the runtime does not support inside its handlers.
  run_on_main([alive = std::weak_ptr<int>(alive_), open = hooks_.open_outside, url = std::string(url)] {
    if (!alive.expired() && open) open(url);
  });
}

HRESULT Win32Shell::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  const auto now = hooks_.timing.now();
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Every object of the view is dead with it; the view is made anew,
      // once: a browser that ends again soon is a failed start, one that
      // ends after its view has run a while gets its re-creation again.
      if (recreated_ && page_started_ && now - page_shown_at_ >= hooks_.timing.recreation_renewal)
        recreated_ = false;
      updater_log(recreated_
                      ? "процесс браузера WebView2 снова завершился"
                      : "процесс браузера WebView2 завершился, окно лаунчера создаёт веб-страницу заново");
      if (window_) PostMessageW(window_, kRecreateWebView, 0, 0);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The page's process ended: the browser lives on, the page is loaded again.
      updater_log("процесс страницы WebView2 завершился, страница загружается заново");
      unresponsive_reports_ = 0;
      if (view_) view_->Reload();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      // Repeated every few seconds while the page does not answer, also
      // when the machine is only busy: the page is reloaded only once it has
      // stayed so. Reports far apart belong to separate hangs.
      if (unresponsive_reports_ == 0 || now - unresponsive_last_ > hooks_.timing.unresponsive_limit) {
        unresponsive_reports_ = 0;
        unresponsive_since_ = now;
        updater_log("процесс страницы WebView2 не отвечает, лаунчер ждёт");
      }
      unresponsive_last_ = now;
      ++unresponsive_reports_;
      if (unresponsive_reports_ < hooks_.timing.unresponsive_reports &&
          now - unresponsive_since_ < hooks_.timing.unresponsive_limit)
        break;
      unresponsive_reports_ = 0;
      updater_log("процесс страницы WebView2 не отвечает, страница загружается заново");
      if (view_) view_->Reload();
      break;
    }
    default:  // a helper process (GPU, utility, a frame's): the runtime makes it again itself
      break;
  }
  return S_OK;
}

void Win32Shell::recreate_web_view() {
  release_web_view();
  if (recreated_) {
    web_view_failed(WebViewStep::BrowserProcess, E_FAIL);
    return;
  }
  recreated_ = true;
  start_web_view();
}

void Win32Shell::focus_web_view() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Win32Shell::wait_for_page_start() {
  MSG message;
  while (!page_started_ && !exit_requested_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // A quit from elsewhere before the page: the run ends with its code.
      exit_requested_ = true;
      exit_code_ = got == 0 ? int(message.wParam) : 101;
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Shell::fit_view() {
  if (!controller_ || !window_) return;
  controller_->put_Bounds(view_bounds());
}

RECT Win32Shell::view_bounds() const {
  RECT bounds{};
  if (!window_) return bounds;
  if (!context_.main_window.decorations) return frameless_view_bounds(window_);
  GetClientRect(window_, &bounds);
  return bounds;
}

void Win32Shell::web_view_failed(WebViewStep step, HRESULT result) {
  release_web_view();
  // One report per failure: a loader may both call back with a failure and return one.
  if (std::exchange(failure_reported_, true)) return;
  // Shown from the loop: this may be one of the runtime's handlers, inside
  // which a modal box is unsupported.
  run_on_main([this, alive = std::weak_ptr<int>(alive_), failure = WebViewFailure{step, result}] {
    if (alive.expired()) return;
    if (hooks_.on_webview_failed) {
      hooks_.on_webview_failed(*this, failure);
    } else {
      request_exit(101);
    }
  });
}

void Win32Shell::release_web_view() {
  ++generation_;  // completions still in flight find nothing to act on
  step_answered();
  bridge_.events().attach(false);
  for (auto& unsubscribe : std::exchange(unsubscribe_, {})) unsubscribe();
  view_.Reset();
  if (controller_) controller_->Close();
  controller_.Reset();
  environment_.Reset();
}

HRESULT Win32Shell::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)) || !request || !environment_) return S_OK;
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  auto path = page_path(take_text(raw_uri));
  if (!path) return S_OK;  // not the shell's: the web view goes on as it would
  if (!path->starts_with(kPageCallPrefix)) {
    auto answer = page_asset_response(context_, std::move(*path), true);
    respond(environment_.Get(), args, answer.status, answer.reason, answer.mime, answer.body, &answer.policy);
    return S_OK;
  }
  LPWSTR raw_method = nullptr;
  request->get_Method(&raw_method);
  const std::string method = take_text(raw_method);
  auto body = call_body(request.Get());
  if (method != "POST" || !body) {
    respond(environment_.Get(), args, 400, "Bad Request", "text/plain", "", nullptr);
    return S_OK;
  }
  // The web view names no sender of a request; the caller is what the view
  // shows, which the navigation guard keeps to the page (and the page's
  // policy lets no frame in).
  LPWSTR shown = nullptr;
  view_->get_Source(&shown);
  const bool from_page = is_page_origin(take_text(shown), kHttpPage);
  ComPtr<ICoreWebView2Deferral> deferral;
  if (const HRESULT deferred = args->GetDeferral(&deferral); FAILED(deferred) || !deferral) {
    // The answer cannot wait for the command: the page hears of it at once
    // instead of waiting forever.
    updater_log(fmt::format("вызов страницы не принят: ответ нельзя отложить (код {:#010x})",
                            static_cast<unsigned long>(FAILED(deferred) ? deferred : E_POINTER)));
    respond(environment_.Get(), args, 503, "Service Unavailable", "text/plain", "", nullptr);
    return S_OK;
  }
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> held(args);
  // The command runs from the loop, after this handler: a command that opens
  // a link or a folder (ShellExecuteEx, SHOpenFolderAndSelectItems) may run
  // a message loop, which the runtime does not support inside its handlers.
  run_on_main([this, alive = std::weak_ptr<int>(alive_), environment = environment_, held, deferral,
               call = PageCall{path->substr(kPageCallPrefix.size()), std::move(*body), from_page}]() mutable {
    if (alive.expired()) return;
    bridge_.call(std::move(call), [environment, held, deferral](const std::string& text) {
      respond(environment.Get(), held.Get(), 200, "OK", "application/json", text, nullptr);
      deferral->Complete();
    });
  });
  return S_OK;
}

bool Win32Shell::window_operation(std::string_view key) {
  if (!window_) return false;
  if (key == kWindowMinimize) {
    ShowWindow(window_, SW_MINIMIZE);
  } else if (key == kWindowClose) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
  } else if (key == kWindowDestroy) {
    DestroyWindow(window_);
  } else if (key == kWindowStartDragging) {
    // The system's own move loop, as a press on a title bar starts it.
    ReleaseCapture();
    PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  } else if (key == kWindowToggleMaximize || key == kWindowInternalToggleMaximize) {
    ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
  } else {
    return false;
  }
  return true;
}

Status Win32Shell::open_external_window(const ParsedLink& link) {
  if (!environment_) return fail("Не удалось открыть окно для ссылки.");
  external_url_ = link.url;
  if (external_) {
    if (external_view_) external_view_->Navigate(widen(link.url).c_str());
    SetWindowTextW(external_, widen(link.host).c_str());
    ShowWindow(external_, SW_RESTORE);
    SetForegroundWindow(external_);
    return {};
  }
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = external_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.lpszClassName = kExternalWindowClass;
  RegisterClassExW(&type);  // fails harmlessly once the class exists
  external_ = CreateWindowExW(0, kExternalWindowClass, widen(link.host).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, type.hInstance, this);
  if (!external_) return fail("Не удалось открыть окно для ссылки.");
  const UINT dpi = dpi_for_window(external_);
  RECT outer{0, 0, LONG(std::lround(kExternalWindowWidth * dpi / 96.0)),
             LONG(std::lround(kExternalWindowHeight * dpi / 96.0))};
  adjust_window_rect_for_dpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  SetWindowPos(external_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  ShowWindow(external_, SW_SHOWNORMAL);
  auto* done = new ControllerDone([this](HRESULT made, ICoreWebView2Controller* controller) {
    if (FAILED(made) || !controller) return S_OK;
    if (!external_) {
      controller->Close();
      return S_OK;
    }
    external_controller_ = controller;
    if (FAILED(controller->get_CoreWebView2(&external_view_)) || !external_view_) return S_OK;
    apply_view_settings(external_view_.Get());
    EventRegistrationToken token{};
    // A page's new window is a link like any other: it goes outside.
    auto* new_window =
        new NewWindowRequested([this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          args->put_Handled(TRUE);
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          if (auto link = parse_link(take_text(uri))) open_outside_later(link->url);
          return S_OK;
        });
    if (SUCCEEDED(external_view_->add_NewWindowRequested(new_window, &token))) {
      external_unsubscribe_.push_back(
          [view = external_view_, token] { view->remove_NewWindowRequested(token); });
    }
    new_window->Release();
    auto* failed = new ProcessFailed([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
      on_external_process_failed(args);
      return S_OK;
    });
    if (SUCCEEDED(external_view_->add_ProcessFailed(failed, &token))) {
      external_unsubscribe_.push_back([view = external_view_, token] { view->remove_ProcessFailed(token); });
    }
    failed->Release();
    RECT client{};
    GetClientRect(external_, &client);
    external_controller_->put_Bounds(client);
    external_view_->Navigate(widen(external_url_).c_str());
    return S_OK;
  });
  const HRESULT started = environment_->CreateCoreWebView2Controller(external_, done);
  done->Release();
  if (FAILED(started)) {
    DestroyWindow(external_);
    return fail("Не удалось открыть окно для ссылки.");
  }
  return {};
}

void Win32Shell::on_external_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind)) || !external_) return;
  // A dead page or browser shows nothing more: the window goes, from the loop.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
      kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    updater_log(kExternalProcessFailedLog);
    PostMessageW(external_, WM_CLOSE, 0, 0);
  }
}

LRESULT CALLBACK Win32Shell::external_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  }
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!shell) return DefWindowProcW(window, message, w, l);
  return guard_callback([&] { return shell->on_external_message(window, message, w, l); },
                        [&] { return DefWindowProcW(window, message, w, l); });
}

LRESULT Win32Shell::on_external_message(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpi_for_window(window);
      RECT least{0, 0, LONG(std::lround(kExternalWindowMinWidth * dpi / 96.0)),
                 LONG(std::lround(kExternalWindowMinHeight * dpi / 96.0))};
      adjust_window_rect_for_dpi(&least, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      limits->ptMinTrackSize.x = least.right - least.left;
      limits->ptMinTrackSize.y = least.bottom - least.top;
      return 0;
    }
    case WM_DPICHANGED: {
      // A move to a monitor of another scale: the place the system suggests for it.
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOVE:
      if (external_controller_) external_controller_->NotifyParentWindowPositionChanged();
      break;
    case WM_SIZE:
      if (external_controller_) {
        RECT client{};
        GetClientRect(window, &client);
        external_controller_->put_Bounds(client);
      }
      break;
    case WM_DESTROY:
      release_external();
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

void Win32Shell::release_external() {
  for (auto& unsubscribe : std::exchange(external_unsubscribe_, {})) unsubscribe();
  external_view_.Reset();
  if (external_controller_) external_controller_->Close();
  external_controller_.Reset();
  external_ = nullptr;
}

int Win32Shell::run() {
  create_main_window();
  if (!window_) {
    const DWORD error = GetLastError();
    web_view_failed(WebViewStep::Window, error ? HRESULT_FROM_WIN32(error) : E_FAIL);
  } else {
    start_web_view();
    // The runtime answers through this thread's messages: the setup waits
    // for the view, and a failed start runs none of it (no tray, no presence).
    wait_for_page_start();
  }
  if (page_started_ && !exit_requested_) {
    if (hooks_.setup) hooks_.setup(*this);
    if (window_ && context_.main_window.visible && !exit_requested_) {
      ShowWindow(window_, SW_SHOWNORMAL);
      if (context_.main_window.focused) {
        SetForegroundWindow(window_);
        focus_web_view();
      }
    }
  }
  MSG message;
  while (!exit_requested_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The exit's own WM_QUIT, when the loop ended on the request first.
  PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  return exit_code_;
}

void Win32Shell::bring_start_forward() {
  // The failed start's box (a MessageBox's dialog class) before the window it stands for.
  if (HWND box = thread_window_of_class(L"#32770", true)) {
    SetForegroundWindow(box);
    return;
  }
  HWND window = thread_window_of_class(kWindowClass, false);
  if (!window) return;
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
}

void Win32Shell::request_exit(int code) {
  if (exit_requested_) return;
  exit_code_ = code;
  exit_requested_ = true;
  if (hooks_.on_run_event) hooks_.on_run_event(*this, {RunEventKind::ExitRequested, ""});
  PostQuitMessage(code);
}

}  // namespace zelvik
