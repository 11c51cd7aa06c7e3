/*
 * These tests run real strings through a JavaScriptCore context and compare the bytes
 * PageTextBytes returns, then feed broken literals straight to the decoder.
 */
#include "renderer/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/gobject_ptr.h"

namespace renderer {
namespace {

// What reaches the program of a string made from UTF-16 code units.
std::string SentBytes(JSCContext* context, const std::u16string& units) {
  // Building from numeric code units keeps the script plain ASCII, so lone surrogates first appear
  // inside the engine.
  std::string script = "String.fromCharCode(";
  for (char16_t unit : units) script += std::to_string(static_cast<int>(unit)) + ",";
  // Overwrites the last comma: the single unit 0xD800 gives String.fromCharCode(55296). |units|
  // must not be empty, or the opening parenthesis would be overwritten.
  script.back() = ')';
  auto text = engine::Adopt(jsc_context_evaluate(context, script.c_str(), -1));
  return PageTextBytes(text.get());
}

// Some literals are split because a hex escape takes in every hex digit after it: "\xD800"
// directly followed by "def" would read as one number.
TEST(PageTextTest, LoneSurrogatesBecomeReplacementsAndTheRestArrivesWhole) {
  auto context = engine::Adopt(jsc_context_new());
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {u"abc\xD800"
       u"def",
       "abc" + kReplacement + "def"},
      {u"abc\xDC00"
       u"def",
       "abc" + kReplacement + "def"},
      {u"\xD800", kReplacement},
      {u"x\xDBFF\xDBFF"
       u"y",
       "x" + kReplacement + kReplacement + "y"},
      {u"\xDC00\xD800", kReplacement + kReplacement},  // the wrong order is no pair
      {u"a\xD83D\xDE00"
       u"b",
       "a\xF0\x9F\x98\x80"
       "b"},
      {u"\"\\/\b\f\n\r\t\xE4\x20AC", "\"\\/\b\f\n\r\t\xC3\xA4\xE2\x82\xAC"},
      {std::u16string(u"a\0b\x01\x1f\x7f\x85\x2028", 8),
       std::string("a\0b\x01\x1f\x7f\xC2\x85\xE2\x80\xA8", 11)},
      {u"\xD800" + std::u16string(1, u'\0') + u"tail",
       kReplacement + std::string(1, '\0') + "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SentBytes(context.get(), c.units), c.bytes);
  }
}

// A page that replaces JSON.stringify or String.prototype.toJSON first
// still has its text sent whole.
TEST(PageTextTest, APageCannotChangeTheConversion) {
  auto context = engine::Adopt(jsc_context_new());
  // The replacements are made in the same context before the conversion, so a conversion that
  // called either would return "forged".
  engine::Adopt(jsc_context_evaluate(context.get(),
                                     "JSON.stringify = () => '\"forged\"';"
                                     "String.prototype.toJSON = () => 'forged';",
                                     -1));
  auto text =
      engine::Adopt(jsc_context_evaluate(context.get(), "'ok' + String.fromCharCode(0xD800)", -1));
  EXPECT_EQ(PageTextBytes(text.get()), "ok\xEF\xBF\xBD");
}

TEST(PageTextTest, MalformedLiteralsReadAsEmpty) {
  // In order: too short, a lone quote, no quotes, two hex digits instead of four, an unknown
  // escape, and a body ending in a bare backslash because the last quote is taken as the closing
  // one.
  for (const char* json : {"", "\"", "x", "\"\\u12\"", "\"\\q\"", "\"a\\\""})
    EXPECT_EQ(DecodeJsonStringLiteral(json), "") << json;
}

}  // namespace
}  // namespace renderer
