// The baseline of page_bench.py: a plain WebKitGTK 4.1 program, sharing no
// code with the app, that opens a window of the app's size and shows a
// one-line page served from a custom scheme. Kept unchanged, so that figures
// of different builds compare.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr char page[] =
    "<!doctype html><body style=\"background:#1f1e1c;color:#edeae4;font:16px sans-serif\">"
    "<p style=\"text-align:center;margin-top:390px\">Vexlo</p></body>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page, static_cast<gssize>(std::strlen(page)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(page)), "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", "/tmp/vexlo-bare-window/data", "base-cache-directory",
                                      "/tmp/vexlo-bare-window/cache", nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");

  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  GdkRGBA background{0x1f / 255.0, 0x1e / 255.0, 0x1c / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_main();
  return 0;
}
