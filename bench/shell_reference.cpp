// The engine's own floor for bench_shell: the smallest WebKitGTK window that
// shows a static page, with every WebKit and GTK setting at its default.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Reference</title>
<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;
background:#f4f5f7;color:#1e2229;font:28px sans-serif}</style></head>
<body><h1>Зельвик РП</h1></body></html>)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 600);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
