/*
 * Owns the process-wide WebKitGTK state: the web context, the UI thread's identity, the automation
 * provider and the browser's cookie jar. Initialize has to succeed before the context exists, and
 * it connects the signals through which WebKit later asks for extension settings and automation
 * views. Tasks from other threads enter the main loop through PostTask. Shutdown drops the
 * provider and the context.
 */
#include "engine/engine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <ctime>
#include <thread>

#include "engine/gobject_ptr.h"
#include "engine/web_context.h"

namespace engine {
namespace {

std::thread::id g_ui_thread;
GObjectPtr<WebKitWebContext> g_context;
std::string g_extensions_directory;
// Empty until SetAutomationViewProvider is called; sessions then get no view.
std::function<WebKitWebView*()> g_automation_provider;

gboolean RunTask(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  // Removing the source makes each task run once; GLib then calls DeleteTask to free it.
  return G_SOURCE_REMOVE;
}

void DeleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Each new web process starts with the current cookie jar of vokra pages.
void OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  if (!g_extensions_directory.empty())
    webkit_web_context_set_web_extensions_directory(context, g_extensions_directory.c_str());
  // Serialized afresh on each signal, so a process started later sees the cookies stored up to
  // then.
  std::string jar = BrowserCookieJar().Serialize();
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_bytestring(jar.c_str()));
}

WebKitWebView* OnAutomationCreateWebView(WebKitAutomationSession*, gpointer) {
  return g_automation_provider ? g_automation_provider() : nullptr;
}

// Sets the name and version the session reports, and connects the signal that asks for a view. The
// session takes its view from whatever provider is set at that moment.
void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "brellwick");
  webkit_application_info_set_version(info, 2, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateWebView), nullptr);
}

GObjectPtr<WebKitWebsiteDataManager> CreateDataManager(const std::string& cache_path) {
  // An ephemeral manager writes nothing to disk.
  if (cache_path.empty()) return Adopt(webkit_website_data_manager_new_ephemeral());
  return Adopt(webkit_website_data_manager_new("base-cache-directory", cache_path.c_str(),
                                               "base-data-directory", cache_path.c_str(), nullptr));
}

}  // namespace

// GLib lists variants from most to least specific. For de_DE.UTF-8 that includes "de_DE.UTF-8",
// "de_DE", "de" and "C", of which "de-DE" and "de" remain.
std::vector<std::string> PreferredLanguages() {
  std::vector<std::string> languages;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    std::string language = *name;
    if (language == "C" || language == "POSIX") continue;
    // Variants with a codeset or modifier are not language tags, and GLib lists the plain form as
    // well.
    if (language.find_first_of(".@") != std::string::npos) continue;
    for (char& c : language)
      if (c == '_') c = '-';
    languages.push_back(language);
  }
  // A "C" locale names no language; pages still need a valid tag.
  if (languages.empty()) languages.push_back("en-US");
  return languages;
}

bool Initialize(const Settings& settings) {
  // Recorded first, so CurrentlyOn answers correctly for the calling thread even when GTK fails to
  // start.
  g_ui_thread = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) return false;
  g_extensions_directory = settings.web_extensions_directory;

  g_context = Adopt(webkit_web_context_new_with_website_data_manager(
      CreateDataManager(settings.cache_path).get()));
  WebKitWebContext* context = g_context.get();
  webkit_web_context_set_sandbox_enabled(context, settings.sandbox);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  std::vector<std::string> languages = PreferredLanguages();
  std::vector<const gchar*> language_ptrs;
  // These pointers borrow from the strings in languages, which must stay unchanged until the call
  // below. WebKit finds the end of the list by its null entry.
  for (const std::string& language : languages) language_ptrs.push_back(language.c_str());
  language_ptrs.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, language_ptrs.data());

  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions),
                   nullptr);
  if (settings.automation_allowed) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
  }
  return true;
}

void RunMessageLoop() { gtk_main(); }

void QuitMessageLoop() {
  // gtk_main_quit is only valid while a main loop runs, so a call outside one is ignored.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void Shutdown() {
  // Frees whatever the provider captured while the context still exists.
  g_automation_provider = nullptr;
  g_context.reset();
}

void PostTask(ThreadId, std::function<void()> task) {
  // The task moves to the heap because it outlives this call; the idle source owns it from here
  // on.
  auto* heap_task = new std::function<void()>(std::move(task));
  // The default priority puts tasks level with ordinary events; the usual idle priority would let
  // a busy loop hold them back.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, heap_task, DeleteTask);
}

// Before Initialize the stored id matches no running thread, so the answer is false.
bool CurrentlyOn(ThreadId) { return std::this_thread::get_id() == g_ui_thread; }

WebKitWebContext* WebContext() { return g_context.get(); }

CookieJar& BrowserCookieJar() {
  // Created on first use and shared by all callers through the reference.
  static CookieJar jar;
  return jar;
}

void SetAutomationViewProvider(std::function<WebKitWebView*()> provider) {
  g_automation_provider = std::move(provider);
}

}  // namespace engine
