/*
 * Checks JSON string escaping from both sides: the exact bytes written for valid text, and the
 * value a parser reads back. The parser validates the encoding, so broken UTF-8 in the output
 * fails a test just as broken syntax does.
 */
#include "query/json_string.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace query {
namespace {

// Parses |json| (one JSON string) and returns its decoded value.
std::string Decode(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  EXPECT_FALSE(doc.HasParseError()) << json;
  // EXPECT_FALSE does not end the function, so a marker is returned that matches no expected text.
  if (doc.HasParseError() || !doc.IsString()) return "<not a JSON string>";
  return std::string(doc.GetString(), doc.GetStringLength());
}

TEST(JsonString, EscapesAndRoundTrips) {
  // The text with a NUL passes its length, 11, because construction from a plain literal would
  // stop at the NUL. '/' and 0x7f are expected unescaped.
  struct Case {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"plain COM1 9600", R"("plain COM1 9600")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"tab\tnl\ncr\rbs\bff\f", R"("tab\tnl\ncr\rbs\bff\f")"},
      {std::string("nul\0one\x01us\x1f", 11), R"("nul\u0000one\u0001us\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c",
       "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(c.text, &out);
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(Decode(out), c.text);
  }
}

TEST(JsonString, InvalidUtf8BecomesReplacementCharacter) {
  const std::string kReplacement = "\xef\xbf\xbd";
  // Each refused byte gives its own replacement, so the three-byte surrogate becomes three
  // characters. The first text is split in two literals because "\xffb" would be read as one
  // longer hex escape.
  struct Case {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"a\xff"
       "b",
       "a" + kReplacement + "b"},
      {"\xc3", kReplacement},                                        // cut short at the end
      {"\xc3(", kReplacement + "("},                                 // bad continuation
      {"\xc0\xaf", kReplacement + kReplacement},                     // overlong
      {"\xed\xa0\x80", kReplacement + kReplacement + kReplacement},  // surrogate
      {"\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(c.text, &out);
    EXPECT_EQ(Decode(out), c.decoded) << out;
  }
}

}  // namespace
}  // namespace query
