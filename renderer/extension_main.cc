// Entry of the web-process extension: WebKit loads this library into every
// web process. It creates ProcessApp in its renderer role and turns WebKit's
// signals into render events.
#include <webkit2/webkit-web-extension.h>

#include "engine/gobject_ptr.h"
#include "engine/process_message_variant.h"
#include "renderer/page_bridges.h"
#include "renderer/page_channel.h"
#include "renderer/process_app.h"

namespace renderer {
namespace {

ProcessApp* g_app = nullptr;

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  const bool main_frame = webkit_frame_is_main_frame(frame);
  // A page opens its channel when its first document commits (a page made
  // for a navigation that never commits must not take the view's channel).
  if (main_frame) {
    OpenPageChannel(page, [page](const engine::ProcessMessage& message) {
      g_app->OnProcessMessageReceived(page, message);
    });
  }
  auto context = engine::Adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  InstallCookieAccessor(context.get(), page, g_app);
  InstallFocusListener(context.get(), page, g_app);
  if (main_frame) InstallFirstPaintReport(context.get(), page, g_app);
  g_app->OnContextCreated(page, frame, context.get());
}

gboolean OnPageMessage(WebKitWebPage* page, WebKitUserMessage* user_message, gpointer) {
  engine::ProcessMessage message{
      webkit_user_message_get_name(user_message),
      engine::ArgsFromVariant(webkit_user_message_get_parameters(user_message),
                              webkit_user_message_get_fd_list(user_message))};
  return g_app->OnProcessMessageReceived(page, message);
}

void OnPageGone(gpointer data, GObject*) {
  const auto page_id = static_cast<guint64>(GPOINTER_TO_SIZE(data));
  ClosePageChannel(page_id);
  g_app->OnBrowserDestroyed(page_id);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
  g_object_weak_ref(G_OBJECT(page), OnPageGone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
  g_app->OnBrowserCreated(page);
}

}  // namespace
}  // namespace renderer

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* user_data) {
  using namespace renderer;
  if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE_BYTESTRING))
    WebProcessCookieJar().Deserialize(g_variant_get_bytestring(user_data));
  g_app = new ProcessApp(extension);  // lives as long as the web process
  g_app->OnRenderThreadCreated(user_data);
  g_app->OnWebKitInitialized();
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
}
