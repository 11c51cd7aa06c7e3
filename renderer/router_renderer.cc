#include "renderer/router_renderer.h"

#include <cmath>
#include <string>
#include <vector>

#include "renderer/process_app.h"

namespace renderer {
namespace {

constexpr char kExpectObject[] = "Invalid arguments; expecting a single object";
constexpr char kExpectRequest[] =
    "Invalid arguments; object member 'request' is required and must have type string";
constexpr char kExpectOnSuccess[] = "Invalid arguments; object member 'onSuccess' must have type function";
constexpr char kExpectOnFailure[] = "Invalid arguments; object member 'onFailure' must have type function";
constexpr char kExpectPersistent[] =
    "Invalid arguments; object member 'persistent' must have type boolean";
constexpr char kExpectInteger[] = "Invalid arguments; expecting a single integer";

// What a page function needs to know about where it lives.
struct Binding {
  MessageRouterRendererSide* router;
  guint64 page_id;
  WebKitFrame* frame;  // owned reference
};

void FreeBinding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_object_unref(binding->frame);
  delete binding;
}

JSCValue* Throw(JSCContext* context, const char* message) {
  jsc_context_throw(context, message);
  return jsc_value_new_undefined(context);
}

std::string ToBytes(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::string();
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  std::string text(static_cast<const char*>(data), size);
  g_bytes_unref(bytes);
  return text;
}

// The engine converts the bytes at once, so they need not be copied first.
JSCValue* NewString(JSCContext* context, std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

// The member |name| of |object| when present: a function (or error).
bool ReadFunction(JSCValue* object, const char* name, JSCValue** function) {
  *function = nullptr;
  if (!jsc_value_object_has_property(object, name)) return true;
  JSCValue* value = jsc_value_object_get_property(object, name);
  if (!jsc_value_is_function(value)) {
    g_object_unref(value);
    return false;
  }
  *function = value;
  return true;
}

JSCValue* QueryCallback(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  return binding->router->Query(binding->page_id, binding->frame, args);
}

JSCValue* CancelCallback(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  return binding->router->Cancel(binding->page_id, binding->frame, args);
}

void DefineReadOnly(JSCContext* context, const char* name, JSCValue* value) {
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, name, JSC_VALUE_PROPERTY_CONFIGURABLE, value);
  g_object_unref(global);
}

}  // namespace

MessageRouterRendererSide::MessageRouterRendererSide(WebKitWebExtension* extension)
    : extension_(extension) {}

MessageRouterRendererSide::~MessageRouterRendererSide() {
  while (!pending_.empty()) Forget(pending_.begin());
}

void MessageRouterRendererSide::OnContextCreated(WebKitWebPage* page, WebKitFrame* frame,
                                                 JSCContext* context) {
  const guint64 page_id = webkit_web_page_get_id(page);
  const guint64 frame_id = webkit_frame_get_id(frame);
  bool had_queries = false;
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = std::next(it);
    if (it->second.page_id == page_id && it->second.frame_id == frame_id) {
      Forget(it);
      had_queries = true;
    }
    it = next;
  }
  if (had_queries) {
    SendToBrowser(page, {engine::kCancelMessage,
                         {static_cast<int64_t>(frame_id), engine::kCancelAllInFrame}});
  }

  auto make = [&](const char* name, GCallback callback) {
    auto* binding = new Binding{this, page_id, WEBKIT_FRAME(g_object_ref(frame))};
    return jsc_value_new_function_variadic(context, name, callback, binding, FreeBinding,
                                           JSC_TYPE_VALUE);
  };
  JSCValue* query = make("cefQuery", G_CALLBACK(QueryCallback));
  JSCValue* cancel = make("cefQueryCancel", G_CALLBACK(CancelCallback));
  DefineReadOnly(context, "cefQuery", query);
  DefineReadOnly(context, "cefQueryCancel", cancel);
  g_object_unref(query);
  g_object_unref(cancel);
}

void MessageRouterRendererSide::OnBrowserDestroyed(guint64 page_id) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    auto next = std::next(it);
    if (it->second.page_id == page_id) Forget(it);
    it = next;
  }
}

JSCValue* MessageRouterRendererSide::Query(guint64 page_id, WebKitFrame* frame, GPtrArray* args) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 1 || !jsc_value_is_object(JSC_VALUE(args->pdata[0])))
    return Throw(context, kExpectObject);
  JSCValue* object = JSC_VALUE(args->pdata[0]);

  JSCValue* request = jsc_value_object_get_property(object, "request");
  if (!jsc_value_is_string(request)) {
    g_object_unref(request);
    return Throw(context, kExpectRequest);
  }
  std::string request_text = ToBytes(request);
  g_object_unref(request);

  Pending pending;
  pending.page_id = page_id;
  pending.frame_id = webkit_frame_get_id(frame);
  auto drop_functions = [&] {
    if (pending.on_success) g_object_unref(pending.on_success);
    if (pending.on_failure) g_object_unref(pending.on_failure);
  };
  if (!ReadFunction(object, "onSuccess", &pending.on_success)) {
    drop_functions();
    return Throw(context, kExpectOnSuccess);
  }
  if (!ReadFunction(object, "onFailure", &pending.on_failure)) {
    drop_functions();
    return Throw(context, kExpectOnFailure);
  }
  if (jsc_value_object_has_property(object, "persistent")) {
    JSCValue* persistent = jsc_value_object_get_property(object, "persistent");
    const bool is_boolean = jsc_value_is_boolean(persistent);
    pending.persistent = is_boolean && jsc_value_to_boolean(persistent);
    g_object_unref(persistent);
    if (!is_boolean) {
      drop_functions();
      return Throw(context, kExpectPersistent);
    }
  }

  const int64_t request_id = next_request_id_++;
  pending_[request_id] = pending;
  const char* uri = webkit_frame_get_uri(frame);
  WebKitWebPage* page = webkit_web_extension_get_page(extension_, page_id);
  SendToBrowser(page, {engine::kQueryMessage,
                       {static_cast<int64_t>(pending.frame_id), std::string(uri ? uri : ""),
                        static_cast<bool>(webkit_frame_is_main_frame(frame)), request_id,
                        request_text, pending.persistent}});
  return jsc_value_new_number(context, static_cast<double>(request_id));
}

JSCValue* MessageRouterRendererSide::Cancel(guint64 page_id, WebKitFrame* frame, GPtrArray* args) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 1 || !jsc_value_is_number(JSC_VALUE(args->pdata[0])))
    return Throw(context, kExpectInteger);
  const double number = jsc_value_to_double(JSC_VALUE(args->pdata[0]));
  if (std::trunc(number) != number || number < INT32_MIN || number > INT32_MAX)
    return Throw(context, kExpectInteger);
  const int64_t request_id = static_cast<int64_t>(number);
  const guint64 frame_id = webkit_frame_get_id(frame);
  auto it = pending_.find(request_id);
  if (request_id == 0 || it == pending_.end() || it->second.page_id != page_id ||
      it->second.frame_id != frame_id) {
    return jsc_value_new_boolean(context, FALSE);
  }
  Forget(it);
  WebKitWebPage* page = webkit_web_extension_get_page(extension_, page_id);
  SendToBrowser(page, {engine::kCancelMessage, {static_cast<int64_t>(frame_id), request_id}});
  return jsc_value_new_boolean(context, TRUE);
}

bool MessageRouterRendererSide::OnProcessMessageReceived(WebKitWebPage* page,
                                                         const engine::ProcessMessage& message) {
  if (message.name != engine::kAnswerMessage) return false;
  auto it = pending_.find(message.GetInt(1));
  if (it == pending_.end() || it->second.page_id != webkit_web_page_get_id(page) ||
      static_cast<int64_t>(it->second.frame_id) != message.GetInt(0)) {
    return true;  // cancelled here meanwhile: the page hears nothing
  }
  // Keep the functions alive while the page runs them, even if it forgets them.
  Pending pending = it->second;
  if (pending.on_success) g_object_ref(pending.on_success);
  if (pending.on_failure) g_object_ref(pending.on_failure);
  if (message.GetBool(5)) Forget(it);
  Deliver(pending, message.GetBool(2), static_cast<int>(message.GetInt(3)), message.GetText(4));
  if (pending.on_success) g_object_unref(pending.on_success);
  if (pending.on_failure) g_object_unref(pending.on_failure);
  return true;
}

void MessageRouterRendererSide::Deliver(const Pending& pending, bool success, int code,
                                        std::string_view text) {
  JSCValue* function = success ? pending.on_success : pending.on_failure;
  if (!function) return;
  JSCContext* context = jsc_value_get_context(function);
  JSCValue* text_value = NewString(context, text);
  JSCValue* result =
      success ? jsc_value_function_call(function, JSC_TYPE_VALUE, text_value, G_TYPE_NONE)
              : jsc_value_function_call(function, G_TYPE_INT, code, JSC_TYPE_VALUE, text_value,
                                        G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(text_value);
  // An exception thrown by the page's own callback is the page's business:
  // report it and keep the context usable for the next answer.
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_printerr("cefQuery callback: %s\n", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
}

void MessageRouterRendererSide::Forget(std::map<int64_t, Pending>::iterator it) {
  if (it->second.on_success) g_object_unref(it->second.on_success);
  if (it->second.on_failure) g_object_unref(it->second.on_failure);
  pending_.erase(it);
}

}  // namespace renderer
