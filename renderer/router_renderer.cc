#include "renderer/router_renderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "renderer/page_text.h"
#include "renderer/process_app.h"

namespace renderer {
namespace {

constexpr char kExpectObject[] = "Invalid arguments; expecting a single object";
constexpr char kExpectRequest[] =
    "Invalid arguments; object member 'request' is required and must have type string";
constexpr char kExpectOnSuccess[] =
    "Invalid arguments; object member 'onSuccess' must have type function";
constexpr char kExpectOnFailure[] =
    "Invalid arguments; object member 'onFailure' must have type function";
constexpr char kExpectPersistent[] =
    "Invalid arguments; object member 'persistent' must have type boolean";
constexpr char kExpectInteger[] = "Invalid arguments; expecting a single integer";
constexpr char kRequestTooLong[] = "Invalid arguments; the request is longer than 32 MiB";
static_assert(engine::kMaxPageTextBytes == 32u << 20, "kRequestTooLong names the limit");

// What a page function needs to know about where it lives. The frame is
// held weakly: a removed frame must be able to go (and take its queries).
struct Binding {
  MessageRouterRendererSide* router;
  guint64 page_id;
  // Kept beside the weak reference because a cancel needs the id even when the frame object no
  // longer exists.
  guint64 frame_id;
  GWeakRef frame;
};

// The weak reference must be cleared before the delete, since GLib remembers its address and would
// write to freed memory when the frame goes.
void FreeBinding(gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  g_weak_ref_clear(&binding->frame);
  delete binding;
}

// Returns undefined so that a callback can throw and return in one statement; the script sees the
// exception, not the value.
JSCValue* Throw(JSCContext* context, const char* message) {
  jsc_context_throw(context, message);
  return jsc_value_new_undefined(context);
}

// The engine converts the bytes at once, so they need not be copied first.
engine::GObjectPtr<JSCValue> NewString(JSCContext* context, std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  auto value = engine::Adopt(jsc_value_new_string_from_bytes(context, bytes));
  g_bytes_unref(bytes);
  return value;
}

// Pieces of a long answer become strings of their own, joined without a
// copy (the engine keeps a sum of strings as a rope until it is read), and
// each piece is punched out of the answer's memory file once it is a string:
// the answer is never held twice, however long.
constexpr size_t kAnswerPieceBytes = 4u << 20;
constexpr char kJoinScript[] = "(function (a, b) { return a + b; })";

// Where the piece from |begin| ends: about kAnswerPieceBytes on, never
// inside a UTF-8 sequence.
size_t PieceEnd(std::string_view text, size_t begin) {
  size_t end = std::min(text.size(), begin + kAnswerPieceBytes);
  while (end > begin + 1 && end < text.size() && (text[end] & 0xC0) == 0x80) --end;
  return end;
}

// Gives back the whole pages of |file| below |end| not given back yet.
void PunchOut(int file, size_t end, size_t* punched) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t upto = end / page * page;
  if (upto <= *punched) return;
  fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(*punched),
            static_cast<off_t>(upto - *punched));
  *punched = upto;
}

// |answer| as one string of the page's; a long one from its memory file
// piece by piece.
engine::GObjectPtr<JSCValue> NewAnswerString(JSCContext* context, const engine::TextView& answer) {
  const std::string_view text = answer.text;
  if (answer.memory_file < 0 || text.size() <= kAnswerPieceBytes) return NewString(context, text);
  auto join = engine::Adopt(jsc_context_evaluate(context, kJoinScript, -1));
  engine::GObjectPtr<JSCValue> whole;
  size_t punched = 0;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = PieceEnd(text, begin);
    auto piece = NewString(context, text.substr(begin, end - begin));
    whole = whole ? engine::Adopt(jsc_value_function_call(join.get(), JSC_TYPE_VALUE, whole.get(),
                                                          JSC_TYPE_VALUE, piece.get(), G_TYPE_NONE))
                  : std::move(piece);
    PunchOut(answer.memory_file, end, &punched);
    begin = end;
  }
  return whole;
}

engine::GObjectPtr<JSCValue> Property(JSCValue* object, const char* name) {
  return engine::Adopt(jsc_value_object_get_property(object, name));
}

// The member |name| of |object| when present: a function (or error).
bool ReadFunction(JSCValue* object, const char* name, engine::GObjectPtr<JSCValue>* function) {
  // A missing member is no error: the result is true and the function stays empty, which Deliver
  // later skips.
  if (!jsc_value_object_has_property(object, name)) return true;
  auto value = Property(object, name);
  if (!jsc_value_is_function(value.get())) return false;
  *function = std::move(value);
  return true;
}

JSCValue* QueryCallback(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  // Yields a strong reference, or null for a removed frame. Holding it here keeps the frame alive
  // until Query returns.
  auto frame = engine::Adopt(static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame)));
  return binding->router->Query(binding->page_id, frame.get(), args);
}

JSCValue* CancelCallback(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  return binding->router->Cancel(binding->page_id, binding->frame_id, args);
}

void DefineReadOnly(JSCContext* context, const char* name, JSCValue* value) {
  auto global = engine::Adopt(jsc_context_get_global_object(context));
  // With only this flag set, script cannot assign over the function and does not meet it when
  // enumerating, but may still redefine or delete it.
  jsc_value_object_define_property_data(global.get(), name, JSC_VALUE_PROPERTY_CONFIGURABLE, value);
}

}  // namespace

// Data for the weak notification on a frame. It is deleted by OnFrameGone or by the router's
// destructor, whichever comes first.
struct MessageRouterRendererSide::FrameWatch {
  MessageRouterRendererSide* router;
  guint64 page_id;
  guint64 frame_id;
};

MessageRouterRendererSide::MessageRouterRendererSide(WebKitWebExtension* extension)
    : extension_(extension) {}

MessageRouterRendererSide::~MessageRouterRendererSide() {
  for (auto& [frame_id, watched] : watched_frames_) {
    // Needs the same function and data as the registration. Without this, a frame that ends later
    // would call into a destroyed router.
    g_object_weak_unref(G_OBJECT(watched.first), OnFrameGone, watched.second);
    delete watched.second;
  }
}

void MessageRouterRendererSide::OnContextCreated(WebKitWebPage* page, WebKitFrame* frame,
                                                 JSCContext* context) {
  const guint64 page_id = webkit_web_page_get_id(page);
  const guint64 frame_id = webkit_frame_get_id(frame);
  // A fresh context means the frame's former document is gone, so nobody is left to hear the
  // answers to its queries.
  CancelFrame(page_id, frame_id);
  WatchFrame(page_id, frame);

  auto make = [&](const char* name, GCallback callback) {
    // Each function gets a Binding of its own, because FreeBinding runs once for each function.
    auto* binding = new Binding{this, page_id, frame_id, {}};
    g_weak_ref_init(&binding->frame, frame);
    return engine::Adopt(jsc_value_new_function_variadic(context, name, callback, binding,
                                                         FreeBinding, JSC_TYPE_VALUE));
  };
  DefineReadOnly(context, "cefQuery", make("cefQuery", G_CALLBACK(QueryCallback)).get());
  DefineReadOnly(context, "cefQueryCancel",
                 make("cefQueryCancel", G_CALLBACK(CancelCallback)).get());
}

void MessageRouterRendererSide::CancelFrame(guint64 page_id, guint64 frame_id) {
  // One message covers the whole frame: three waiting queries cause a single cancel, and none
  // cause no message.
  if (!pending_.ForgetFrame(page_id, frame_id)) return;
  SendToBrowser(webkit_web_extension_get_page(extension_, page_id),
                engine::CancelAllInFrameMessage(static_cast<int64_t>(frame_id)));
}

void MessageRouterRendererSide::WatchFrame(guint64 page_id, WebKitFrame* frame) {
  const guint64 frame_id = webkit_frame_get_id(frame);
  // A frame gets a new context for each document but needs one watch. Registering again would
  // overwrite the map entry and lose track of the earlier FrameWatch.
  if (watched_frames_.count(frame_id)) return;
  auto* watch = new FrameWatch{this, page_id, frame_id};
  watched_frames_[frame_id] = {frame, watch};
  g_object_weak_ref(G_OBJECT(frame), OnFrameGone, watch);
}

void MessageRouterRendererSide::OnFrameGone(gpointer data, GObject*) {
  auto* watch = static_cast<FrameWatch*>(data);
  // The weak reference has already fired, so the entry must go before the destructor could try to
  // remove it. The watch is deleted last because both calls read it.
  watch->router->watched_frames_.erase(watch->frame_id);
  watch->router->CancelFrame(watch->page_id, watch->frame_id);
  delete watch;
}

void MessageRouterRendererSide::OnBrowserDestroyed(guint64 page_id) {
  // Unlike CancelFrame this sends nothing; it just lets the callbacks go.
  pending_.ForgetPage(page_id);
}

JSCValue* MessageRouterRendererSide::Query(guint64 page_id, WebKitFrame* frame, GPtrArray* args) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 1 || !jsc_value_is_object(JSC_VALUE(args->pdata[0])))
    return Throw(context, kExpectObject);
  JSCValue* object = JSC_VALUE(args->pdata[0]);

  auto request = Property(object, "request");
  if (!jsc_value_is_string(request.get())) return Throw(context, kExpectRequest);
  const std::string request_text = PageTextBytes(request.get());
  // The program would take it for empty: the page hears why here.
  if (request_text.size() > engine::kMaxPageTextBytes) return Throw(context, kRequestTooLong);

  Pending pending;
  pending.page_id = page_id;
  if (!ReadFunction(object, "onSuccess", &pending.on_success))
    return Throw(context, kExpectOnSuccess);
  if (!ReadFunction(object, "onFailure", &pending.on_failure))
    return Throw(context, kExpectOnFailure);
  if (jsc_value_object_has_property(object, "persistent")) {
    auto persistent = Property(object, "persistent");
    if (!jsc_value_is_boolean(persistent.get())) return Throw(context, kExpectPersistent);
    pending.persistent = jsc_value_to_boolean(persistent.get());
  }
  // A removed frame's window may still run script; nothing can answer it.
  if (!frame) return jsc_value_new_number(context, 0);

  pending.frame_id = webkit_frame_get_id(frame);
  const bool persistent = pending.persistent;
  const int64_t request_id = pending_.Add(std::move(pending));
  const char* uri = webkit_frame_get_uri(frame);
  WebKitWebPage* page = webkit_web_extension_get_page(extension_, page_id);
  SendToBrowser(page,
                {engine::kQueryMessage,
                 {static_cast<int64_t>(webkit_frame_get_id(frame)), std::string(uri ? uri : ""),
                  static_cast<bool>(webkit_frame_is_main_frame(frame)), request_id, request_text,
                  persistent}});
  return jsc_value_new_number(context, static_cast<double>(request_id));
}

JSCValue* MessageRouterRendererSide::Cancel(guint64 page_id, guint64 frame_id, GPtrArray* args) {
  JSCContext* context = jsc_context_get_current();
  if (args->len != 1 || !jsc_value_is_number(JSC_VALUE(args->pdata[0])))
    return Throw(context, kExpectInteger);
  const double number = jsc_value_to_double(JSC_VALUE(args->pdata[0]));
  // 3.0 passes; 1.5 throws because it truncates to 1, NaN because it never equals itself, and
  // 2147483648 because it is above INT32_MAX. The range must be checked before the cast, which is
  // undefined for values that do not fit.
  if (std::trunc(number) != number || number < INT32_MIN || number > INT32_MAX)
    return Throw(context, kExpectInteger);
  const int64_t request_id = static_cast<int64_t>(number);
  // Ids start at 1, and 0 is what Query returns for a removed frame. Another frame's id is not
  // found either, so a frame can cancel only its own queries.
  if (request_id == 0 || !pending_.Find(request_id, page_id, frame_id))
    return jsc_value_new_boolean(context, FALSE);
  pending_.Forget(request_id);
  WebKitWebPage* page = webkit_web_extension_get_page(extension_, page_id);
  SendToBrowser(page, {engine::kCancelMessage, {static_cast<int64_t>(frame_id), request_id}});
  return jsc_value_new_boolean(context, TRUE);
}

bool MessageRouterRendererSide::OnProcessMessageReceived(WebKitWebPage* page,
                                                         const engine::ProcessMessage& message) {
  if (message.name != engine::kAnswerMessage) return false;
  const int64_t request_id = message.GetInt(1);
  const Pending* found = pending_.Find(request_id, webkit_web_page_get_id(page),
                                       static_cast<guint64>(message.GetInt(0)));
  if (!found) return true;  // cancelled here meanwhile: the page hears nothing
  // A copy keeps the functions alive while the page runs them, even if it
  // forgets them.
  const Pending pending = *found;
  if (message.GetBool(5)) pending_.Forget(request_id);
  const engine::TextView* view =
      message.args.size() > 4 ? std::get_if<engine::TextView>(&message.args[4]) : nullptr;
  Deliver(pending, message.GetBool(2), static_cast<int>(message.GetInt(3)),
          view ? *view : engine::TextView{message.GetText(4), nullptr});
  return true;
}

void MessageRouterRendererSide::Deliver(const Pending& pending, bool success, int code,
                                        const engine::TextView& text) {
  JSCValue* function = success ? pending.on_success.get() : pending.on_failure.get();
  if (!function) return;
  JSCContext* context = jsc_value_get_context(function);
  auto text_value = NewAnswerString(context, text);
  auto result = engine::Adopt(
      success ? jsc_value_function_call(function, JSC_TYPE_VALUE, text_value.get(), G_TYPE_NONE)
              : jsc_value_function_call(function, G_TYPE_INT, code, JSC_TYPE_VALUE,
                                        text_value.get(), G_TYPE_NONE));
  // An exception thrown by the page's own callback is the page's business:
  // report it and keep the context usable for the next answer.
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_printerr("cefQuery callback: %s\n", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
}

}  // namespace renderer
