/*
 * Connects signal handlers to a view, its inspector and its web context, and carries out the
 * answers of the pure rules in policy_rules. A download passes from the context's
 * "download-started" to three handlers of its own: one picks the path, one marks a failure, and
 * the last announces the file unless that mark is set. What must outlive a call is kept as data on
 * the GObjects themselves, under the keys below, except for the last saved path, which is a
 * global. For most signals the return value matters: TRUE means handled here, FALSE leaves the
 * default to WebKit or GTK.
 */
#include "browser/policies/browser_policies.h"

#include <cstdio>

#include "browser/offscreen/offscreen_host.h"
#include "browser/policies/policy_rules.h"
#include "engine/rendering_mode.h"
#include "platform/app_paths.h"

namespace browser::policies {
namespace {

// Set on views and on web contexts alike; that it is present, not its value, says the handlers are
// connected.
constexpr char kAttachedKey[] = "tolvastra-policies";
constexpr char kDownloadFailedKey[] = "tolvastra-download-failed";
constexpr char kNoticeViewKey[] = "tolvastra-notice-view";  // a GWeakRef to the main view

// Written when a download finishes without a failure mark, so a failed or cancelled one leaves the
// earlier path in place.
std::string g_last_download_path;  // UI thread only

// --- Context menu -----------------------------------------------------

void RemoveEngineInspectItems(WebKitContextMenu* menu) {
  // Works on a copy because removing an item changes the menu's own list during the walk. The copy
  // borrows the items, so only its cells are freed.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (webkit_context_menu_item_get_stock_action(item) ==
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Drop a separator left dangling at the end by the removal.
  const guint count = webkit_context_menu_get_n_items(menu);
  // Without this return an emptied menu would make the unsigned count - 1 wrap around to a huge
  // position.
  if (count == 0) return;
  WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
  if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
}

// Serves both menu actions and tells them apart by name, so the names must stay the same as in
// MenuItemFor; any name but "close-devtools" shows the tools.
void OnDevToolsCommand(GSimpleAction* action, GVariant*, gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  const char* name = g_action_get_name(G_ACTION(action));
  if (g_str_equal(name, "close-devtools"))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

// Turns one rule entry into a new WebKit item. The item comes with a floating reference, which the
// append in OnContextMenu takes over.
WebKitContextMenuItem* MenuItemFor(WebKitWebView* view, const MenuEntry& entry) {
  if (entry.command_id == 0) return webkit_context_menu_item_new_separator();
  const std::string label = MnemonicLabel(entry.label);
  if (entry.command_id == kInspectElementCommand) {
    // The engine's own action inspects the element at the menu's point.
    return webkit_context_menu_item_new_from_stock_action_with_label(
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, label.c_str());
  }
  GSimpleAction* action = g_simple_action_new(
      entry.command_id == kCloseDevToolsCommand ? "close-devtools" : "show-devtools", nullptr);
  // Tied to the view's lifetime: once the view is finalized the handler is gone, so an action that
  // lives longer never gets a dead view as its data.
  g_signal_connect_object(action, "activate", G_CALLBACK(OnDevToolsCommand), view,
                          static_cast<GConnectFlags>(0));
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
  // The item holds its own reference to the action, so the one from g_simple_action_new is given
  // up here.
  g_object_unref(action);
  return item;
}

// Edits WebKit's menu in place; FALSE then lets the menu appear, while TRUE would suppress it. The
// engine's inspect item goes first, so it neither counts as an existing item nor stands beside the
// entry added below.
gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                       WebKitHitTestResult* hit, gpointer) {
  RemoveEngineInspectItems(menu);
  const char* uri = webkit_web_view_get_uri(view);
  const bool on_page = uri && *uri;
  const bool in_frame =
      hit && (webkit_hit_test_result_get_context(hit) & WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT);
  // The range is evaluated once, before the first append, so the count passed to the rules leaves
  // out the entries added by this loop.
  for (const MenuEntry& entry : DevToolsMenuEntries(
           on_page, in_frame, static_cast<int>(webkit_context_menu_get_n_items(menu))))
    webkit_context_menu_append(menu, MenuItemFor(view, entry));
  return FALSE;
}

// Developer tools always get a window of their own, named "DevTools": a
// request to dock them into the page's window is let through and undone at
// once.
gboolean OnInspectorWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // The window is not destroyed directly: closing the inspector emits "closed", and
  // OnInspectorClosed then destroys it. TRUE keeps GTK from destroying the window on its own.
  webkit_web_inspector_close(WEBKIT_WEB_INSPECTOR(data));
  return TRUE;
}

void OnInspectorClosed(WebKitWebInspector*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// Puts the tools' view into a window made here. TRUE tells WebKit that the window is provided;
// FALSE, when there is no view yet, leaves the opening to WebKit.
gboolean OnInspectorOpenWindow(WebKitWebInspector* inspector, gpointer) {
  WebKitWebViewBase* tools = webkit_web_inspector_get_web_view(inspector);
  if (!tools) return FALSE;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "DevTools");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  // A GTK widget has at most one parent, so the view must leave its old container before it can be
  // added to the new window.
  if (GtkWidget* old_parent = gtk_widget_get_parent(GTK_WIDGET(tools)))
    gtk_container_remove(GTK_CONTAINER(old_parent), GTK_WIDGET(tools));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(tools));
  g_signal_connect(window, "delete-event", G_CALLBACK(OnInspectorWindowDelete), inspector);
  // Ends with the window, so when the tools are opened again, their next "closed" does not reach a
  // window of an earlier opening.
  g_signal_connect_object(inspector, "closed", G_CALLBACK(OnInspectorClosed), window,
                          static_cast<GConnectFlags>(0));
  gtk_widget_show_all(window);
  return TRUE;
}

// FALSE lets the docking go ahead. The detach waits for an idle callback because the inspector is
// not attached until this signal has been dealt with.
gboolean OnInspectorAttach(WebKitWebInspector* inspector, gpointer) {
  // The source owns a reference to the inspector and drops it when it is removed, so the inspector
  // is still there when the callback runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* target = WEBKIT_WEB_INSPECTOR(data);
        // The tools may have been closed or detached before the idle callback got its turn.
        if (webkit_web_inspector_is_attached(target)) webkit_web_inspector_detach(target);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(inspector), g_object_unref);
  return FALSE;
}

// --- Drags, geolocation, external protocols ----------------------------

bool RefusesDrag(GdkDragContext* context) {
  // Only drags from other programs; the page's own drags are its business.
  if (gtk_drag_get_source_widget(context)) return false;
  // The mask drops every action but link, so a source offering copy and link is treated like one
  // offering link alone.
  return !AllowsDrag(gdk_drag_context_get_actions(context) & GDK_ACTION_LINK);
}

gboolean OnDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!RefusesDrag(context)) return FALSE;
  // An action of 0 tells the source that nothing can be dropped here, and TRUE keeps the view's
  // own motion handler from answering otherwise.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean OnDragDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!RefusesDrag(context)) return FALSE;
  // The first FALSE reports an unsuccessful drop, the second tells the source not to delete its
  // data.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

// Grants geolocation without a prompt. Other requests get FALSE and so WebKit's default, which is
// to deny them.
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

GtkWindow* ToplevelOf(WebKitWebView* view) {
  // For a widget outside any window, gtk_widget_get_toplevel returns the topmost ancestor,
  // possibly the view itself, hence the GTK_IS_WINDOW check on the next line. A null view gives a
  // null window.
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  return top && GTK_IS_WINDOW(top) ? offscreen::HostWindowOf(GTK_WINDOW(top)) : nullptr;
}

// The window that owns the notices of |view|'s downloads: the main
// window's, also for a popup, whose window may close before its notice is
// read; |view|'s own while no main view is known or after it went.
GtkWindow* NoticeOwnerOf(WebKitWebView* view) {
  auto* main_ref =
      view ? static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(view), kNoticeViewKey)) : nullptr;
  // g_weak_ref_get returns a strong reference, or null once the main view is finalized. It keeps
  // the view alive during the lookup and must be released afterwards; the returned window is only
  // borrowed.
  GObject* main_view = main_ref ? static_cast<GObject*>(g_weak_ref_get(main_ref)) : nullptr;
  GtkWindow* owner = ToplevelOf(main_view ? WEBKIT_WEB_VIEW(main_view) : view);
  if (main_view) g_object_unref(main_view);
  return owner;
}

// Destroy notify for the kNoticeViewKey data. The reference has to be cleared before its memory is
// freed, because GObject keeps track of its address.
void FreeWeakRef(gpointer data) {
  auto* ref = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(ref);
  delete ref;
}

// A message that does not hold up the program (nor a test driving it).
GtkWidget* ShowMessage(GtkWindow* owner, GtkMessageType type, const char* caption,
                       const std::string& text) {
  // The text goes through "%s" so that a percent sign in a path or error message is not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
  return dialog;
}

// "load-changed" also reports redirects, commits and the end of a load; only a new start closes
// the notice, so a page still loading when it appears does not.
void CloseWhenLoadStarts(WebKitWebView*, WebKitLoadEvent event, gpointer dialog) {
  if (event == WEBKIT_LOAD_STARTED) gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A notice about the page's export is news only on that page: it goes when
// the view loads another one. The handler ends with the dialog.
void CloseOnNextPage(WebKitWebView* view, GtkWidget* dialog) {
  if (view)
    g_signal_connect_object(view, "load-changed", G_CALLBACK(CloseWhenLoadStarts), dialog,
                            G_CONNECT_DEFAULT);
}

void OpenMailLink(WebKitWebView* view, const char* uri) {
  GError* error = nullptr;
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
  engine::KeepRenderingChoicesFrom(G_APP_LAUNCH_CONTEXT(context));
  const bool launched =
      g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error);
  g_object_unref(context);
  // On success the error is still null, so nothing is left to free.
  if (launched) return;
  ShowMessage(ToplevelOf(view), GTK_MESSAGE_WARNING, "E-mail",
              std::string("No mail program could be started for this link (") +
                  (error ? error->message : "unknown error") +
                  "). Choose a default e-mail application in the desktop settings.");
  g_clear_error(&error);
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Response decisions must leave here, since the cast below is valid only for these two types.
  // Including new-window actions means a mail link that asks for a window of its own opens none.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || ClassifyNavigation(uri) != ExternalProtocol::kMail) return FALSE;
  // The page stays as it is; only the mail program opens.
  OpenMailLink(view, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// --- Downloads --------------------------------------------------------

bool AutomationAllowed(WebKitDownload* download) {
  // A download not started by a view has none; it counts as not automated, so the user is asked.
  WebKitWebView* view = webkit_download_get_web_view(download);
  return view && webkit_web_context_is_automation_allowed(webkit_web_view_get_context(view));
}

// Lets the user confirm or change |proposed|; empty when cancelled.
std::string AskSavePath(GtkWindow* owner, const std::string& proposed) {
  const DownloadTexts& texts = DownloadTextsFor(platform::SelectedLanguageCode());
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      texts.save_title, owner, GTK_FILE_CHOOSER_ACTION_SAVE, texts.cancel_button,
      GTK_RESPONSE_CANCEL, texts.save_button, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // OnDecideDestination relies on this question when it allows overwriting.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gchar* folder = g_path_get_dirname(proposed.c_str());
  gchar* name = g_path_get_basename(proposed.c_str());
  // A bare name such as "a.png" has the directory part ".", which is no useful proposal, so the
  // chooser then keeps its own starting folder.
  if (g_path_is_absolute(proposed.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
  std::string chosen;
  // Runs a nested main loop until the user answers. Closing the dialog gives a response other than
  // ACCEPT and so counts as cancelling.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    if (file) chosen = file;
    g_free(file);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

// Cleans the page's name, puts it in the Documents folder, or keeps the bare name if that gives no
// path, and lets the user change the result unless automation is allowed. A cancelled dialog
// cancels the download, which then arrives in OnDownloadFailed as cancelled by the user.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  const std::string name = SafeDownloadName(suggested_name ? suggested_name : "");
  std::string path = platform::DocumentsFilePath(name);
  if (path.empty()) path = name;
  if (!AutomationAllowed(download)) {
    path = AskSavePath(ToplevelOf(webkit_download_get_web_view(download)), path);
    if (path.empty()) {
      webkit_download_cancel(download);
      return TRUE;
    }
  }
  // The dialog already asked before replacing a file.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
  // Marked before the cancel check because WebKit emits "finished" after "failed" too, and
  // OnDownloadFinished must stay silent in both cases. A cancelling user needs no message.
  g_object_set_data(G_OBJECT(download), kDownloadFailedKey, GINT_TO_POINTER(1));
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  const DownloadTexts& texts = DownloadTextsFor(platform::SelectedLanguageCode());
  ShowMessage(NoticeOwnerOf(webkit_download_get_web_view(download)), GTK_MESSAGE_ERROR,
              texts.notice_caption, texts.failed(error->message));
}

void OnDownloadFinished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kDownloadFailedKey)) return;
  const char* uri = webkit_download_get_destination(download);
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  g_last_download_path = path ? path : (uri ? uri : "");
  g_free(path);
  if (AutomationAllowed(download))
    std::fprintf(stderr, "brellwick: %s\n", ExportNoticeText(g_last_download_path).c_str());
  const DownloadTexts& texts = DownloadTextsFor(platform::SelectedLanguageCode());
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The view may be null here; NoticeOwnerOf then gives no owner and CloseOnNextPage connects
  // nothing.
  CloseOnNextPage(view, ShowMessage(NoticeOwnerOf(view), GTK_MESSAGE_INFO, texts.notice_caption,
                                    texts.saved(g_last_download_path)));
}

// The signal covers all views of the context, so no view is passed on; the handlers ask the
// download for its own.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), nullptr);
}

}  // namespace

void AttachBrowserPolicies(WebKitWebView* view, WebKitWebView* main_view) {
  // A repeated call does nothing, so a different main view given later is ignored.
  if (!view || g_object_get_data(G_OBJECT(view), kAttachedKey)) return;
  g_object_set_data(G_OBJECT(view), kAttachedKey, GINT_TO_POINTER(1));
  if (main_view && main_view != view) {
    // Held weakly, so a popup does not keep the main view alive; FreeWeakRef releases it together
    // with the popup's view.
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, main_view);
    g_object_set_data_full(G_OBJECT(view), kNoticeViewKey, ref, FreeWeakRef);
  }
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(webkit_web_view_get_inspector(view), "attach", G_CALLBACK(OnInspectorAttach),
                   nullptr);
  g_signal_connect(webkit_web_view_get_inspector(view), "open-window",
                   G_CALLBACK(OnInspectorOpenWindow), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(OnDragMotion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // Views can share a context. A second connection would ask for the path and announce the file
  // twice per download.
  if (!g_object_get_data(G_OBJECT(context), kAttachedKey)) {
    g_object_set_data(G_OBJECT(context), kAttachedKey, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  }
}

std::string LastDownloadPath() { return g_last_download_path; }

}  // namespace browser::policies
