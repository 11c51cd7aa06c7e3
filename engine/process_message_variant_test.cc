#include "engine/process_message_variant.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(ProcessMessageVariantTest, RoundTripKeepsTypesOrderAndEmbeddedNuls) {
  const std::string with_nul("a\0b\xff", 4);
  std::vector<ProcessValue> args{true, int64_t{-42}, with_nul, std::string(), false,
                                 int64_t{1} << 40};
  GVariant* variant = g_variant_ref_sink(ArgsToVariant(args));
  std::vector<ProcessValue> back = ArgsFromVariant(variant);
  g_variant_unref(variant);
  EXPECT_EQ(back, args);
  ProcessMessage message{kAnswerMessage, back};
  EXPECT_EQ(message.GetString(2), with_nul);
  // Wrong types and missing indexes read as empty values.
  EXPECT_EQ(message.GetString(0), "");
  EXPECT_EQ(message.GetInt(9), 0);
  EXPECT_FALSE(message.GetBool(1));
}

TEST(ProcessMessageVariantTest, ForeignPayloadsGiveNoArguments) {
  EXPECT_TRUE(ArgsFromVariant(nullptr).empty());
  GVariant* text = g_variant_ref_sink(g_variant_new_string("x"));
  EXPECT_TRUE(ArgsFromVariant(text).empty());
  g_variant_unref(text);
}

}  // namespace
}  // namespace engine
