/*
 * Each installer wraps C++ callbacks as JavaScript functions and passes them as arguments to one
 * of the scripts, so page code gets no global name for them. Cookie reads are answered from the
 * process-wide jar without asking the browser process; a write goes to the jar first and is
 * forwarded once the jar has accepted it. Focus changes travel through ProcessApp to its hooks,
 * while the first paint is sent straight to the browser process. Callbacks that act on a page
 * carry its identifier and look the page up again on each call.
 */
#include "renderer/page_bridges.h"

#include <ctime>

#include "engine/gobject_ptr.h"
#include "renderer/process_app.h"

namespace renderer {
namespace {

// Replaces Document.prototype.cookie for vokra: documents only; every other
// scheme keeps the engine's own cookies. The natives stay in the closure, as
// do the functions that make the text well-formed (a lone surrogate would cut
// it short on its way, see page_text.h), so a page cannot replace them.
constexpr char kCookieScript[] = R"JS(
(function (getCookies, setCookie) {
  var apply = Reflect.apply, toWellFormed = String.prototype.toWellFormed, toText = String;
  var native = Object.getOwnPropertyDescriptor(Document.prototype, 'cookie');
  if (!native || !native.configurable) return;
  function originOf(doc) {
    var loc = doc.location;
    return loc && loc.protocol === 'vokra:' ? loc.protocol + '//' + loc.host : null;
  }
  Object.defineProperty(Document.prototype, 'cookie', {
    configurable: true,
    enumerable: native.enumerable,
    get: function () {
      var origin = originOf(this);
      return origin === null ? native.get.call(this) : getCookies(origin);
    },
    set: function (value) {
      var origin = originOf(this);
      if (origin === null) native.set.call(this, value);
      else setCookie(origin, apply(toWellFormed, toText(value), []));
    }
  });
})
)JS";

// Reports focus moving to an editable element, or away from one.
constexpr char kFocusScript[] = R"JS(
(function (notify) {
  var textTypes = ['text', 'search', 'url', 'tel', 'email', 'password', 'number',
                   'date', 'datetime-local', 'month', 'time', 'week'];
  function editable(el) {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName === 'INPUT') return textTypes.indexOf((el.type || 'text').toLowerCase()) >= 0;
    return false;
  }
  window.addEventListener('focusin', function (e) { notify(editable(e.target)); }, true);
  window.addEventListener('focusout', function (e) {
    if (!e.relatedTarget && document.hasFocus()) notify(false);
  }, true);
})
)JS";

// Reports the document's first painted content once (WebKit gives web
// extensions no paint signal; the page's own paint timing has it).
constexpr char kFirstPaintScript[] = R"JS(
(function (report) {
  if (typeof PerformanceObserver !== 'function') return;
  var observer = new PerformanceObserver(function (list) {
    if (!list.getEntries().some(function (e) { return e.name === 'first-contentful-paint'; }))
      return;
    observer.disconnect();
    report();
  });
  try { observer.observe({type: 'paint', buffered: true}); } catch (e) { }
})
)JS";

// Holds the identifier, not the page pointer, because a script function can outlive the page
// object. Each installed function gets a PageRef of its own, freed through FreePageRef when the
// engine drops the function. |app| is borrowed and must outlive them all.
struct PageRef {
  guint64 page_id;
  ProcessApp* app;
};

void FreePageRef(gpointer data) { delete static_cast<PageRef*>(data); }

// The engine takes ownership of a returned G_TYPE_STRING, hence the g_strdup: the std::string
// behind c_str() dies with this statement.
char* GetCookies(const char* origin, gpointer) {
  return g_strdup(WebProcessCookieJar().GetCookies(origin ? origin : "", time(nullptr)).c_str());
}

// The nulls are turned away first because both arguments become std::string below, which cannot be
// built from null.
void SetCookie(const char* origin, const char* cookie, gpointer data) {
  if (!origin || !cookie) return;
  auto* ref = static_cast<PageRef*>(data);
  // The jar decides before anything is sent, so a refused cookie leaves the browser process
  // untouched.
  if (!WebProcessCookieJar().SetCookie(origin, cookie, time(nullptr))) return;
  WebKitWebPage* page = webkit_web_extension_get_page(ref->app->extension(), ref->page_id);
  // The cookie goes out as the text the page wrote, not as anything the jar parsed from it.
  SendToBrowser(page, {engine::kCookieSetMessage, {std::string(origin), std::string(cookie)}});
}

// Passes on each call unfiltered: moving from one text field to another calls this twice with
// true, and dropping the repeat is left to the hooks behind ProcessApp.
void NotifyFocus(gboolean editable, gpointer data) {
  auto* ref = static_cast<PageRef*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(ref->app->extension(), ref->page_id);
  // The lookup gives null once the page is gone, though its script functions may still be alive.
  if (page) ref->app->OnFocusedNodeChanged(page, editable);
}

// Keeps no "already sent" flag: the script disconnects its observer before it calls this, which
// limits it to one report per document.
void ReportFirstPaint(gpointer data) {
  auto* ref = static_cast<PageRef*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(ref->app->extension(), ref->page_id);
  if (page) SendToBrowser(page, {engine::kFirstPaintMessage, {}});
}

// Evaluates |script| (a function expression) and calls it with |natives|.
void RunInstaller(JSCContext* context, const char* script, JSCValue* first, JSCValue* second) {
  // This only yields the function; its body runs in the call below.
  auto installer = engine::Adopt(jsc_context_evaluate(context, script, -1));
  // A script that fails to evaluate gives no function; the call is then skipped and the exception
  // is logged below.
  if (jsc_value_is_function(installer.get())) {
    // The installer's result is of no use, but it is a new reference and has to be released.
    // G_TYPE_NONE ends the argument list.
    engine::Adopt(
        second ? jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, first, JSC_TYPE_VALUE,
                                         second, G_TYPE_NONE)
               : jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, first, G_TYPE_NONE));
  }
  // A pending exception would stay on the context, where the next installer run on it would log it
  // as its own.
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("page bridge: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
}

}  // namespace

// Built on first use, which is the start-up seeding when the browser process passed a byte string;
// otherwise the jar starts empty. The seeding comes before the page signals are connected, so no
// page script reads the jar earlier.
engine::CookieJar& WebProcessCookieJar() {
  static engine::CookieJar jar;
  return jar;
}

void InstallCookieAccessor(JSCContext* context, WebKitWebPage* page, ProcessApp* app) {
  // Reading needs only the origin, which the script passes in, so this function has no PageRef.
  auto get = engine::Adopt(jsc_value_new_function(context, nullptr, G_CALLBACK(GetCookies), nullptr,
                                                  nullptr, G_TYPE_STRING, 1, G_TYPE_STRING));
  auto set = engine::Adopt(jsc_value_new_function(
      context, nullptr, G_CALLBACK(SetCookie), new PageRef{webkit_web_page_get_id(page), app},
      FreePageRef, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_STRING));
  // The order must match the script's parameters (getCookies, setCookie). Our references end with
  // this method; the accessor's closure keeps both functions alive.
  RunInstaller(context, kCookieScript, get.get(), set.get());
}

// Runs for subframes too. Their PageRef names the same page, so focus inside a subframe is
// reported for the page as a whole.
void InstallFocusListener(JSCContext* context, WebKitWebPage* page, ProcessApp* app) {
  auto notify = engine::Adopt(jsc_value_new_function(context, nullptr, G_CALLBACK(NotifyFocus),
                                                     new PageRef{webkit_web_page_get_id(page), app},
                                                     FreePageRef, G_TYPE_NONE, 1, G_TYPE_BOOLEAN));
  RunInstaller(context, kFocusScript, notify.get(), nullptr);
}

// If the context has no PerformanceObserver, the script returns without keeping |report|, and the
// PageRef goes with the function.
void InstallFirstPaintReport(JSCContext* context, WebKitWebPage* page, ProcessApp* app) {
  auto report = engine::Adopt(jsc_value_new_function(context, nullptr, G_CALLBACK(ReportFirstPaint),
                                                     new PageRef{webkit_web_page_get_id(page), app},
                                                     FreePageRef, G_TYPE_NONE, 0));
  RunInstaller(context, kFirstPaintScript, report.get(), nullptr);
}

}  // namespace renderer
