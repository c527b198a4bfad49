#include "shell/gtk/shell.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include "shell/model/bridge_script.hpp"
#include "shell/gtk/caret_blink.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace zelvik {
namespace {

// How often the web process checks its memory use (WebKit's default: 30 s).
constexpr std::chrono::duration<double> kPageMemoryCheckInterval = std::chrono::minutes(5);

// The page's own background (the body's in ui/src/styles.css): the window and
// the view show it until the page's first frame.
constexpr GdkRGBA kPageBackground{0xf4 / 255.0, 0xf5 / 255.0, 0xf7 / 255.0, 1.0};

// A realised window shows the page's background from its first frame on.
void paint_in_page_background(GtkWidget* window) {
  // The X server fills the window with it the moment it is mapped, before
  // GTK or the page draw anything: no black frame. (Deprecated for drawing,
  // but still the window's background for the server.)
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(window), &kPageBackground);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // GTK's own first paint uses it too, not the theme's grey.
  GtkCssProvider* css = gtk_css_provider_new();
  char* colour = gdk_rgba_to_string(&kPageBackground);
  const std::string rule = fmt::format("window {{ background-color: {}; }}", colour);
  g_free(colour);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

Shell::Shell(const AppContext& context, ShellHooks hooks, bool automation)
    : context_(context),
      hooks_(std::move(hooks)),
      automation_(automation),
      bridge_(context.permissions,
              PageBridgeHooks{hooks_.invoke, [this](std::string_view key) { return window_operation(key); },
                              hooks_.automation_call},
              automation, [](std::function<void()> job) { run_on_main(std::move(job)); }) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  app_events().attach(&bridge_.events());
  if (!automation_) {
    // Outside a test session nothing may attach an inspector to the page.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // The page is drawn without hardware acceleration (below), so nothing needs
  // WebKit's DMA-BUF renderer: without it the launcher makes no GL context to
  // import the page's frames (WebKit still opens an EGL display when it
  // starts the web process). WebKit has no other switch for it; a value the
  // player set is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // WebKit's watch over the whole system's memory reads /proc/meminfo and the
  // control group's files every few seconds, and more often the fuller the
  // memory is: 1-4 ms of CPU per 10 s on an idle machine, the largest single
  // part of a hidden launcher's cost while a game fills the memory. All it
  // could free under pressure are this one small page's caches; the page's
  // own memory is still checked (below). A value the player set is kept.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  // The script engine marks live objects on as many threads as the machine
  // has cores. For the few megabytes of this page, waking them all costs
  // more CPU than the marking itself: 15-20 ms a minute on the idle main
  // screen, gone with one marker (the web process takes the setting from its
  // environment). A value the player set is kept.
  g_setenv("JSC_numberOfGCMarkers", "1", FALSE);
  // The page keeps nothing in the engine's own storage (no cookies, web
  // storage or HTTP cache: the launcher keeps its state itself), so the
  // engine's data stays in memory: no databases opened or written under the
  // player's folders, and the network process idles about 3 MiB smaller.
  //
  // The web process measures its own memory every so often (reading
  // /proc/self/smaps: some 10-15 ms of CPU each time, the largest part of a
  // hidden window's cost at WebKit's 30 s). Its limits are far above what this
  // one small page uses, so a look every few minutes is enough.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryCheckInterval.count());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  web_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(memory);
  // One local page from embedded assets: nothing worth a disk or page cache.
  webkit_web_context_set_cache_model(web_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(web_, context_,
                       [this](PageCall call, PageAnswer answer) { bridge_.call(std::move(call), std::move(answer)); });
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_, TRUE);
    g_signal_connect(web_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "zelvik-launcher");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                             return static_cast<Shell*>(s)->main_view();
                           }),
                           self);
                     }),
                     this);
  }
}

Shell::~Shell() {
  // First: once this returns no thread is inside the page events, and none gets there.
  app_events().attach(nullptr);
  if (instance_watch_) g_source_remove(instance_watch_);
  bridge_.events().attach(false);
  parts_.clear();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (web_) g_object_unref(web_);
  g_main_loop_unref(loop_);
}

void Shell::watch_second_instances(InstanceGuard& guard) {
  struct Watch {
    Shell* shell;
    InstanceGuard* guard;
  };
  instance_watch_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, guard.listen_fd(), G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (auto hand_over = watch->guard->accept_one();
            hand_over && watch->shell->hooks_.on_second_instance) {
          watch->shell->hooks_.on_second_instance(*watch->shell, *hand_over);
        }
        return G_SOURCE_CONTINUE;
      },
      new Watch{this, &guard}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

void Shell::create_main_window() {
  const WindowDefinition& def = context_.main_window;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, def.title.c_str());
  gtk_window_set_decorated(window_, def.decorations);
  gtk_window_set_resizable(window_, def.resizable);
  gtk_window_set_default_size(window_, int(def.width), int(def.height));
  GdkGeometry limits{};
  limits.min_width = int(def.min_width);
  limits.min_height = int(def.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (def.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (context_.default_window_icon.size() == 32 * 32 * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.default_window_icon.data(), GDK_COLORSPACE_RGB, TRUE,
                                               8, 32, 32, 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // A plain page with no 3D, video or heavy animation: composited drawing
  // costs the web process about 75 MiB of layers and GL buffers and buys it
  // nothing.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       automation_, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  bridge_.events().attach(true);
  webkit_web_view_set_background_color(view_, &kPageBackground);

  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     auto& shell = *static_cast<Shell*>(self);
                     if (guard_navigation("main", uri ? uri : "", shell.hooks_.open_outside)) {
                       webkit_policy_decision_use(decision);
                     } else {
                       webkit_policy_decision_ignore(decision);
                     }
                     return TRUE;
                   }),
                   this);
  // No page-made windows and no browser context menu in the launcher's window.
  g_signal_connect(
      view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(self)->bridge_.events().page_replaced();
                   }),
                   this);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     if (auto* window = static_cast<Shell*>(self)->window_)
                       gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   this);
  // The player's close (the title bar, the desktop, the page's own close): the
  // launcher ends from here on, and the window leaves the screen at once
  // rather than when the end steps are done.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     auto& shell = *static_cast<Shell*>(self);
                     if (shell.hooks_.on_run_event)
                       shell.hooks_.on_run_event(shell, {RunEventKind::CloseRequested, "main"});
                     gtk_widget_hide(widget);
                     gdk_display_flush(gtk_widget_get_display(widget));
                     return FALSE;  // and the window is destroyed
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto& shell = *static_cast<Shell*>(self);
                     shell.bridge_.events().attach(false);
                     shell.window_ = nullptr;
                     shell.view_ = nullptr;
                     if (shell.hooks_.on_run_event)
                       shell.hooks_.on_run_event(shell, {RunEventKind::WindowDestroyed, "main"});
                   }),
                   this);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  stop_caret_blinking_when_idle(GTK_WINDOW(window), view_);
  const std::string start = std::string(kPageOrigin) + "/" + def.page;
  webkit_web_view_load_uri(view_, start.c_str());
  // On screen only after the setup hook: it may fit the window to the work area first.
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window);
  paint_in_page_background(window);
}

bool Shell::window_operation(std::string_view key) {
  if (!window_) return false;
  if (key == kWindowMinimize) {
    gtk_window_iconify(window_);
  } else if (key == kWindowClose) {
    gtk_window_close(window_);
  } else if (key == kWindowDestroy) {
    gtk_widget_destroy(GTK_WIDGET(window_));
  } else if (key == kWindowStartDragging) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_))));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  } else if (key == kWindowToggleMaximize || key == kWindowInternalToggleMaximize) {
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  } else {
    return false;
  }
  return true;
}

int Shell::run() {
  create_main_window();
  if (hooks_.setup) hooks_.setup(*this);
  if (window_ && context_.main_window.visible) gtk_widget_show(GTK_WIDGET(window_));
  g_main_loop_run(loop_);
  // Off the screen now, not once the end steps are done: the loop that would
  // have sent the window's hiding or destruction to the display has ended.
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  // From here no job reaches WebKit or GTK, on this thread or any other.
  end_main_thread_jobs();
  return exit_code_;
}

void Shell::request_exit(int code) {
  exit_code_ = code;
  if (hooks_.on_run_event) hooks_.on_run_event(*this, {RunEventKind::ExitRequested, ""});
  g_main_loop_quit(loop_);
}

}  // namespace zelvik
