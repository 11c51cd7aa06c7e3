#include "engine/process_message_variant.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

TEST(ProcessMessageVariantTest, RoundTripKeepsTypesOrderAndEmbeddedNuls) {
  // The explicit length keeps the bytes after the NUL; 0xFF is never valid UTF-8, so a GVariant
  // string could not carry this text.
  const std::string with_nul("a\0b\xff", 4);
  std::vector<ProcessValue> args{true,          int64_t{-42}, with_nul,
                                 std::string(), false,        int64_t{1} << 40};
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

// Texts from the threshold up travel in sealed memory files and arrive
// byte for byte, multi-byte characters and NULs included; shorter ones and
// messages sent without a descriptor list stay inline.
TEST(ProcessMessageVariantTest, LongTextsTravelInMemoryFilesIntact) {
  std::string long_text;
  // Each piece is 25 bytes, so 1920 of them reach exactly 48000 and end the loop.
  while (long_text.size() < 3 * kSharedTextMinBytes)
    long_text += std::string("Pumpe \"Nord\" \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 \0|", 25);
  const std::string just_short(kSharedTextMinBytes - 1, 'x');
  const std::string borrowed(kSharedTextMinBytes, 'b');
  const std::vector<ProcessValue> args{int64_t{7}, long_text, just_short,
                                       TextView{borrowed, nullptr}, true};
  GUnixFDList* fds = g_unix_fd_list_new();
  GVariant* variant = g_variant_ref_sink(ArgsToVariant(args, fds));
  // long_text (48000 bytes) and borrowed (exactly 16000) each take a descriptor; just_short
  // (15999) stays inline.
  EXPECT_EQ(g_unix_fd_list_get_length(fds), 2);
  const ProcessMessage back{kAnswerMessage, ArgsFromVariant(variant, fds)};
  ASSERT_EQ(back.args.size(), args.size());
  EXPECT_EQ(back.GetInt(0), 7);
  EXPECT_EQ(back.GetText(1), long_text);
  EXPECT_TRUE(std::holds_alternative<TextView>(back.args[1]));
  EXPECT_EQ(back.GetString(2), just_short);
  EXPECT_TRUE(std::holds_alternative<std::string>(back.args[2]));
  EXPECT_EQ(back.GetText(3), borrowed);
  EXPECT_TRUE(back.GetBool(4));
  // The mapping outlives the list and the payload.
  g_variant_unref(variant);
  g_object_unref(fds);
  // Reads the mapped bytes after the list is released. Variant equality also compares the
  // alternative held, so this proves the copy is a std::string and no longer a TextView.
  EXPECT_EQ(OwnedCopy(back).args[1], ProcessValue(long_text));

  GVariant* inline_only = g_variant_ref_sink(ArgsToVariant(args));
  // The same long text, sent without a list, comes back as an owned std::string.
  EXPECT_EQ(ArgsFromVariant(inline_only)[1], ProcessValue(long_text));
  g_variant_unref(inline_only);
}

// A text that already sits in a memory file goes out as that file, not a
// copy, and arrives with the file, so the receiver can give back what it read.
TEST(ProcessMessageVariantTest, ATextInItsOwnMemoryFileTravelsAsThatFile) {
  const std::string text(3 * kSharedTextMinBytes, 'r');
  const int own = SealedMemoryFile(text);
  ASSERT_GE(own, 0);
  GUnixFDList* fds = g_unix_fd_list_new();
  GVariant* variant = g_variant_ref_sink(ArgsToVariant({TextView{text, nullptr, own}}, fds));
  const ProcessMessage back{kAnswerMessage, ArgsFromVariant(variant, fds)};
  g_variant_unref(variant);
  g_object_unref(fds);
  struct stat sent, received;
  ASSERT_EQ(fstat(own, &sent), 0);
  close(own);
  ASSERT_EQ(back.args.size(), 1u);
  const TextView* view = std::get_if<TextView>(&back.args[0]);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->text, text);
  ASSERT_GE(view->memory_file, 0);
  ASSERT_EQ(fstat(view->memory_file, &received), 0);
  EXPECT_EQ(sent.st_ino, received.st_ino);  // a copy would be another file
}

TEST(ProcessMessageVariantTest, MissingOrUnsealedMemoryFilesArriveEmpty) {
  GUnixFDList* fds = g_unix_fd_list_new();
  // Without MFD_ALLOW_SEALING the file still answers F_GET_SEALS, but lacks the shrink seal, so
  // the mask check refuses it.
  const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_GE(unsealed, 0);
  ASSERT_EQ(write(unsealed, "abc", 3), 3);
  ASSERT_EQ(g_unix_fd_list_append(fds, unsealed, nullptr), 0);
  close(unsealed);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&builder, "v", g_variant_new_handle(0));  // not sealed
  // The list holds one descriptor, so index 5 fails the range check before any descriptor is
  // fetched.
  g_variant_builder_add(&builder, "v", g_variant_new_handle(5));  // not in the list
  g_variant_builder_add(&builder, "v", g_variant_new_boolean(TRUE));
  GVariant* variant = g_variant_ref_sink(g_variant_builder_end(&builder));
  ::testing::internal::CaptureStderr();
  const ProcessMessage back{kAnswerMessage, ArgsFromVariant(variant, fds)};
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("arrives empty"), std::string::npos);
  // Both unreadable texts keep their places, which leaves the boolean at index 2.
  ASSERT_EQ(back.args.size(), 3u);
  EXPECT_EQ(back.GetText(0), "");
  EXPECT_EQ(back.GetText(1), "");
  EXPECT_TRUE(back.GetBool(2));
  g_variant_unref(variant);
  g_object_unref(fds);
}

TEST(ProcessMessageVariantTest, ForeignPayloadsGiveNoArguments) {
  EXPECT_TRUE(ArgsFromVariant(nullptr).empty());
  // A plain string has type "s" rather than "av", so it is turned away before iteration starts.
  GVariant* text = g_variant_ref_sink(g_variant_new_string("x"));
  EXPECT_TRUE(ArgsFromVariant(text).empty());
  g_variant_unref(text);
}

}  // namespace
}  // namespace engine
