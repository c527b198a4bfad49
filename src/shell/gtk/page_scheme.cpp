#include "shell/gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/main_thread.hpp"
#include "shell/model/navigation_guard.hpp"
#include "shell/model/page_response.hpp"

namespace zelvik {
namespace {

// Far above any call's text; a larger body is not a call of this page.
constexpr gsize kCallBodyLimit = 4 * 1024 * 1024;

struct Scheme {
  const AppContext& context;
  PageCallHandler calls;
};

// `policy` is null for answers that carry none (the page's calls).
void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime,
             std::string body, const std::string* policy) {
  const size_t size = body.size();
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::string*>(d); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(status), reason);
  // WebKit refuses a style sheet whose type carries parameters: the bare type only.
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_asset(WebKitURISchemeRequest* request, const AppContext& context, std::string path) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto answer = page_asset_response(context, std::move(path), is_page_origin(uri ? uri : ""));
  respond(request, answer.status, std::string(answer.reason).c_str(), answer.mime, std::move(answer.body),
          &answer.policy);
}

// The body of a call, or nullopt when there is none or it is larger than any call.
std::optional<std::string> call_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return std::string();
  std::string body;
  char chunk[16384];
  bool whole = true;
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr)) {
      whole = false;
      break;
    }
    if (got == 0) break;
    if (body.size() + got > kCallBodyLimit) {
      whole = false;
      break;
    }
    body.append(chunk, got);
  }
  g_object_unref(stream);
  if (!whole) return std::nullopt;
  return body;
}

// WebKit names no origin on a call to the page's own address; the caller's is
// that of what its view shows, which the navigation guard keeps to the page
// (and the page's policy lets no frame in).
bool sent_by_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  return shown && is_page_origin(shown);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const Scheme*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  if (!path.starts_with(kPageCallPrefix)) {
    serve_asset(request, scheme.context, std::move(path));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto body = call_body(request);
  if (!method || std::string_view(method) != "POST" || !body) {
    respond(request, 400, "Bad Request", "text/plain", "", nullptr);
    return;
  }
  // The request is held until its answer has been given or dropped, by
  // whichever thread; WebKit's objects are let go of on the main thread alone.
  std::shared_ptr<WebKitURISchemeRequest> held(
      WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
      [](WebKitURISchemeRequest* r) { release_on_main([r] { g_object_unref(r); }); });
  scheme.calls(PageCall{path.substr(kPageCallPrefix.size()), std::move(*body), sent_by_page(request)},
               [held = std::move(held)](const std::string& text) {
                 respond(held.get(), 200, "OK", "application/json", text, nullptr);
               });
}

}  // namespace

void register_page_scheme(WebKitWebContext* web, const AppContext& context, PageCallHandler calls) {
  const std::string name(kPageScheme);
  webkit_web_context_register_uri_scheme(web, name.c_str(), on_request, new Scheme{context, std::move(calls)},
                                         [](gpointer data) { delete static_cast<Scheme*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace zelvik
