/* The start-up reference for brellwick: a bare WebKitGTK window showing one
 * small page, with every engine default left alone. The page reports its
 * first paint through a script message; this program prints what the page
 * sent (one line of JSON) and stays open until it is killed, so the harness
 * can weigh its processes too.
 *
 *   bench_bare_window file:///path/to/page.html
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_paint(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                     gpointer data) {
  (void)manager;
  (void)data;
  char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  printf("%s\n", json ? json : "null");
  fflush(stdout);
  g_free(json);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PAGE-URI\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new();
  WebKitUserContentManager* manager =
      webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
  g_signal_connect(manager, "script-message-received::paint", G_CALLBACK(on_paint), NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "paint");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
