#include "renderer/page_text.h"

namespace renderer {
namespace {

constexpr char kWellFormedScript[] = R"JS(
(function (apply, toWellFormed) {
  return function (text) { return apply(toWellFormed, text, []); };
})(Reflect.apply, String.prototype.toWellFormed)
)JS";

std::string Bytes(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::string();
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  std::string text(static_cast<const char*>(data), size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace

engine::GObjectPtr<JSCValue> WellFormedFunction(JSCContext* context) {
  return engine::Adopt(jsc_context_evaluate(context, kWellFormedScript, -1));
}

std::string PageTextBytes(JSCValue* well_formed, JSCValue* text) {
  if (!well_formed || !jsc_value_is_function(well_formed)) return Bytes(text);
  auto repaired =
      engine::Adopt(jsc_value_function_call(well_formed, JSC_TYPE_VALUE, text, G_TYPE_NONE));
  return Bytes(repaired.get());
}

}  // namespace renderer
