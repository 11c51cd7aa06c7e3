/*
 * Checks the text of JSON answers: spacing, escaping and number forms. Where layout matters the
 * whole answer is compared; awkward texts are parsed back with encoding validation. Two tests
 * write under a German locale, whose decimal comma would show up if numbers were formatted through
 * the C locale.
 */
#include "query/json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace query {
namespace {

using Spacing = JsonWriter::Spacing;

// Compact and spaced containers are nested in each other, so the expected text shows that spacing
// belongs to the innermost one and returns to the outer form when it closes.
TEST(JsonWriter, KeepsTheCompactAndTheSpacedForms) {
  JsonWriter json;
  json.StartArray();
  json.StartObject();
  json.Key("key");
  json.String("a");
  json.Key("values");
  json.StartArray(Spacing::kSpaced);
  json.Int(1);
  json.Int(-1);
  json.EndArray();
  json.Key("none");
  // The leading space belongs to the first element, so an empty spaced array is [] and not [ ].
  json.StartArray(Spacing::kSpaced);
  json.EndArray();
  json.EndObject();
  json.StartObject(Spacing::kSpaced);
  json.Key("percent");
  // The float widens to a double that is not exactly 0.015556; rounding to six decimals restores
  // the digits.
  json.Fixed6(0.015556f);
  json.Key("phase");
  json.Int(1);
  json.EndObject();
  json.EndArray();
  EXPECT_EQ(json.Take(),
            R"([{"key":"a","values":[ 1, -1],"none":[]},{"percent": 0.015556, "phase": 1}])");
  json.StartObject(Spacing::kSpaced);
  json.EndObject();
  EXPECT_EQ(json.Take(), "{}") << "the writer starts over after Take";
}

// Texts a device, a port name or a page can carry: the answer stays JSON and
// valid UTF-8, and a separator inside a text is never spaced.
TEST(JsonWriter, EveryTextParsesAsValidUtf8) {
  const std::string texts[] = {"a\"b\\c",
                               std::string("nul\0x\x1f", 6),
                               "\xed\xb7\x9d" /* lone surrogate */,
                               "\xff\xfe",
                               "\xc3",
                               "Grüße: 1, 2",
                               "\xf0\x9f\x94\x8c"};
  for (const std::string& text : texts) {
    JsonWriter json;
    json.StartObject(Spacing::kSpaced);
    // The same text serves as key and value, so both paths are covered.
    json.Key(text);
    json.String(text);
    json.EndObject();
    const std::string answer = json.Take();
    rapidjson::Document document;
    document.Parse<rapidjson::kParseValidateEncodingFlag>(answer.data(), answer.size());
    ASSERT_FALSE(document.HasParseError()) << answer;
    // This text already has a space after its ':' and ','. Spacing applied inside texts would
    // double them.
    if (text == "Grüße: 1, 2") {
      EXPECT_EQ(answer, R"({"Grüße: 1, 2": "Grüße: 1, 2"})");
    }
  }
}

TEST(JsonWriter, NumbersIgnoreTheLocaleAndNonFiniteIsNull) {
  // Without the locale the test would prove nothing, so its absence is a failure. setlocale
  // returns null in that case.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "de_DE.UTF-8 is not generated (scripts/install-deps.sh does)";
  JsonWriter json;
  json.StartArray();
  json.Fixed6(12.5);
  json.Fixed6(-0.25f);
  json.Fixed6(std::numeric_limits<double>::quiet_NaN());
  json.Fixed6(-std::numeric_limits<double>::infinity());
  json.Int(-70000);
  json.EndArray();
  // The numbers were formatted as they were written, so going back to "C" before Take hides
  // nothing.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(json.Take(), "[12.500000,-0.250000,null,null,-70000]");
}

TEST(JsonWriter, WritesFlagsLargeCountsShortestDoublesAndMembers) {
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  JsonWriter json;
  json.StartObject(JsonWriter::Spacing::kSpaced);
  json.Key("on");
  json.Bool(true);
  json.Key("off");
  json.Bool(false);
  json.Key("count");
  // The largest uint64_t, which Int could not carry in its int64_t.
  json.Uint(18446744073709551615u);
  json.Key("rate");
  json.Double(0.25);
  json.Key("none");
  json.Double(std::numeric_limits<double>::quiet_NaN());
  json.Member("name", "x\"y");
  json.Member("id", -7);
  json.EndObject();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(json.Take(), R"({"on": true, "off": false, "count": 18446744073709551615, )"
                         R"("rate": 0.25, "none": null, "name": "x\"y", "id": -7})");
}

}  // namespace
}  // namespace query
