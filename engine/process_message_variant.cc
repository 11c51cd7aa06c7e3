#include "engine/process_message_variant.h"

namespace engine {

GVariant* ArgsToVariant(const std::vector<ProcessValue>& args) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  for (const ProcessValue& value : args) {
    GVariant* item = nullptr;
    if (const bool* b = std::get_if<bool>(&value)) {
      item = g_variant_new_boolean(*b);
    } else if (const int64_t* i = std::get_if<int64_t>(&value)) {
      item = g_variant_new_int64(*i);
    } else {
      const std::string& s = std::get<std::string>(value);
      item = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.data(), s.size(), 1);
    }
    g_variant_builder_add(&builder, "v", item);
  }
  return g_variant_builder_end(&builder);
}

std::vector<ProcessValue> ArgsFromVariant(GVariant* variant) {
  std::vector<ProcessValue> args;
  if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("av"))) return args;
  GVariantIter iter;
  g_variant_iter_init(&iter, variant);
  GVariant* boxed = nullptr;
  while (g_variant_iter_next(&iter, "v", &boxed)) {
    if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) {
      args.emplace_back(static_cast<bool>(g_variant_get_boolean(boxed)));
    } else if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_INT64)) {
      args.emplace_back(static_cast<int64_t>(g_variant_get_int64(boxed)));
    } else if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_BYTESTRING)) {
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(boxed, &size, 1);
      args.emplace_back(std::string(static_cast<const char*>(data), size));
    }
    g_variant_unref(boxed);
  }
  return args;
}

}  // namespace engine
