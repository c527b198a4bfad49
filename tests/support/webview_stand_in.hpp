#pragma once
// A stand-in for the WebView2 runtime, written against the SDK's own
// interfaces: an environment, its controller, web view and settings, and the
// event arguments the shell uses. What the shell does not use answers
// E_NOTIMPL (the generated NotImplemented bases). Every object belongs to the
// stand-in and counts the references the shell holds on it.
#include <WebView2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/com_handler.hpp"
#include "webview2_not_implemented.hpp"

namespace zelvik::test {

// IUnknown for a stand-in object: counts references, never deletes (the
// stand-in owns the object).
template <class Base, const IID& Iid>
class Counted : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return query_one_interface<Base>(this, Iid, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  // The references still held by others than the stand-in.
  ULONG references() const { return references_; }

 private:
  std::atomic<ULONG> references_{0};
};

class StandInSettings : public Counted<NotImplementedICoreWebView2Settings, IID_ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set("dev_tools", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set("zoom", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return set("context_menu", on);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set("status_bar", on); }
  std::map<std::string, bool> values;

 private:
  HRESULT set(const std::string& name, BOOL on) {
    values[name] = on != FALSE;
    return S_OK;
  }
};

class StandInResponse
    : public Counted<NotImplementedICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by CR LF, as the shell gave them
  std::string body;
  // The value of one header, "" when absent.
  std::string header(const std::string& name) const;
};

class StandInRequest
    : public Counted<NotImplementedICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  std::string uri, method, body;
};

class StandInDeferral : public Counted<NotImplementedICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override;
  int completed_as = 0;  // the place among all completions of this stand-in, from 1
  std::atomic<int>* sequence = nullptr;
  std::function<void()> on_complete;  // once, at the completion
};

class StandInResourceArgs : public Counted<NotImplementedICoreWebView2WebResourceRequestedEventArgs,
                                           IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  StandInRequest request;
  StandInDeferral deferral;
  bool deferred = false;
  StandInResponse* response = nullptr;
};

class StandInNavigationArgs : public Counted<NotImplementedICoreWebView2NavigationStartingEventArgs,
                                             IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  std::string uri;
  bool cancelled = false;
};

class StandInNewWindowArgs : public Counted<NotImplementedICoreWebView2NewWindowRequestedEventArgs,
                                            IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  std::string uri;
  bool handled = false;
};

class StandInWebView : public Counted<NotImplementedICoreWebView2, IID_ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;

  // What the page would do: a navigation the guard may cancel (true when it
  // went ahead), a request to the shell, a window.open. `answered` is called
  // once the shell has answered the request whole: at once, or when it
  // completes its deferral.
  bool navigate(const std::string& uri);
  StandInResourceArgs& request(const std::string& uri, const std::string& method = "GET",
                               const std::string& body = "",
                               std::function<void(StandInResourceArgs&)> answered = {});
  StandInNewWindowArgs& open_window(const std::string& uri);

  StandInSettings settings;
  std::string source;
  std::vector<std::string> scripts, filters;
  std::deque<StandInResourceArgs> requests;
  std::deque<StandInNavigationArgs> navigations;
  std::deque<StandInNewWindowArgs> new_windows;
  std::atomic<int> completions{0};
  // The shell's handlers, while subscribed (each holds a reference).
  ICoreWebView2WebResourceRequestedEventHandler* on_request = nullptr;
  ICoreWebView2NavigationStartingEventHandler* on_navigation = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* on_new_window = nullptr;
  ICoreWebView2ContentLoadingEventHandler* on_content = nullptr;
};

class StandInController : public Counted<NotImplementedICoreWebView2Controller, IID_ICoreWebView2Controller> {
 public:
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  StandInWebView view;
  HWND parent = nullptr;
  RECT bounds{};
  bool visible = true;
  bool closed = false;
  // The calls of the display refresh and the visibility, in order
  // ("put_Bounds 0 0 640 480", "put_IsVisible 0", ...).
  std::vector<std::string> calls;
};

class StandInEnvironment
    : public Counted<NotImplementedICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  StandInController controller;  // the first one made
  std::deque<StandInController> more_controllers;  // each one made after it
  std::deque<StandInResponse> responses;
  std::wstring user_data_folder;  // as the factory was given it
};

// Runs the calling thread's messages until `done` answers true. When it still
// does not after `limit`, or the thread's loop is asked to end first (the
// request to end stays queued for that loop), the test fails naming `what` and
// the answer is false.
bool pump_messages_until(const std::function<bool()>& done, std::string_view what,
                         std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace zelvik::test
