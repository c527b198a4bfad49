/*
 * Answers the web view's requests for the page scheme from the embedded assets.
 * register_asset_scheme ties on_request to the web context; on_request finds and unpacks the
 * asset, and answer builds the response for success and failure alike. The application context
 * travels as a bare pointer, read again at each request.
 */
#include "shell/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/model/navigation_guard.hpp"

namespace zelvik {
namespace {

// Finishes the request exactly once. `document` marks an HTML page, whose policy also gets the
// script hashes; the policy header itself goes on errors too.
void answer(WebKitURISchemeRequest* request, const AppContext& context, int status, const char* reason,
            std::string_view mime, std::string body, bool document) {
  const size_t size = body.size();
  // WebKit reads the stream after this function has returned, so the body moves to the heap and is
  // deleted by the bytes object's free function.
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::string*>(d); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, and the response below does the same with the
  // stream.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(status), reason);
  // WebKit refuses a style sheet whose type carries parameters: the bare type only.
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  const auto hashes = document ? context.assets.global_script_hashes : std::span<const std::string_view>{};
  soup_message_headers_append(headers, "Content-Security-Policy",
                              csp_header_value(context.csp, hashes).c_str());
  // The response takes over the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  // A request for the root gets the main window's page: with page "index.html" the path becomes
  // "/index.html".
  if (path.empty() || path == "/") path = "/" + context.main_window.page;
  // An address of another origin is not looked up at all and ends as a 404, like an unknown path.
  const EmbeddedAsset* asset = is_page_origin(uri ? uri : "") ? find_asset(context.assets, path) : nullptr;
  if (!asset) {
    answer(request, context, 404, "Not Found", "text/plain", "", false);
    return;
  }
  auto bytes = unpack_asset(*asset);
  // The asset exists but could not be unpacked, hence 500 and not 404.
  if (!bytes) {
    answer(request, context, 500, "Internal Server Error", "text/plain", "", false);
    return;
  }
  answer(request, context, 200, "OK", asset->mime, std::move(*bytes), asset->mime == "text/html");
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web, const AppContext& context) {
  const std::string scheme(kPageScheme);
  // The cast only fits GLib's untyped pointer; on_request reads the context as const again. No
  // destroy function is given, as the caller keeps ownership.
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_request, const_cast<AppContext*>(&context),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Secure keeps WebKit from treating the page as insecure content; CORS-enabled lets cross-origin
  // requests to the scheme be made under the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zelvik
