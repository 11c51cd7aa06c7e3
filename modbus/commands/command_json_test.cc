/*
 * Checks the argument helpers on their own, without a bus or a device. The number and text helpers
 * are called directly with good and bad spellings, while the member readers share one parsed
 * document whose members are right or wrong in a known way. A refusal has to leave the caller's
 * output unchanged or name the member, since the commands pass that sentence on.
 */
#include "modbus/commands/command_json.h"

#include <gtest/gtest.h>

#include <clocale>

namespace modbus::commands {
namespace {

TEST(ParseIntegerTest, AcceptsDecimalHexAndOctalOnly) {
  struct Case {
    const char* text;
    // nullopt means the text must be refused, which keeps a refusal apart from the valid result 0.
    std::optional<int64_t> expected;
  } cases[] = {
      {"500", 500},
      {"0x1F4", 500},
      {"0X1f4", 500},
      {"0500", 320},
      {"0", 0},
      {"-12", -12},
      {"+7", 7},
      {"-0x10", -16},
      {"65535", 65535},
      {"4294967295", 4294967295LL},
      {"", std::nullopt},
      {"08", std::nullopt},
      {"0x", std::nullopt},
      {"-", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12abc", std::nullopt},
      {"1.5", std::nullopt},
      {"abc", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInteger(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

TEST(ParseFloatTest, ReadsNumbersWhateverTheLocale) {
  // A locale with a decimal comma must not change how "1.5" reads or prints.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(ParseFloat("1.5"), 1.5f);
  EXPECT_EQ(ParseFloat("-2"), -2.0f);
  EXPECT_EQ(ParseFloat("+3e2"), 300.0f);
  EXPECT_EQ(FormatFixed6(12.5), "12.500000");
  EXPECT_EQ(FormatFixed6(-0.25f), "-0.250000");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  if (previous) std::setlocale(LC_NUMERIC, "C");
  // "1,5" stops at the comma, "1e99" does not fit a float, and "nan" and "inf" parse but are not
  // finite.
  for (const char* bad : {"", "1,5", "abc", "1.5x", "nan", "inf", "1e99"}) {
    EXPECT_FALSE(ParseFloat(bad)) << bad;
  }
}

TEST(JsonStringTest, EscapesEverythingThatWouldBreakTheAnswer) {
  // Seven characters are written, so the count of 8 also takes in the literal's closing zero byte.
  // The two bytes added after it are one UTF-8 letter.
  const std::string raw = std::string("a\"b\\c\n\x01", 8) + "\xC3\xA9";
  const std::string json = "[" + JsonString(raw) + "]";
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  ASSERT_FALSE(document.HasParseError()) << json;
  // The length is passed because the text contains a zero byte.
  EXPECT_EQ(std::string(document[0].GetString(), document[0].GetStringLength()), raw);
}

TEST(ValueFormatTest, NamesCompareWithoutCase) {
  EXPECT_EQ(ParseValueFormat("uint"), ValueFormat::kUint);
  EXPECT_EQ(ParseValueFormat("Float"), ValueFormat::kFloat);
  EXPECT_EQ(ParseValueFormat("INT"), ValueFormat::kInt);
  EXPECT_EQ(ParseValueFormat("REAL"), ValueFormat::kOther);
  // The whole name has to match, so a known name with a suffix is not taken for INT.
  EXPECT_EQ(ParseValueFormat("INT32"), ValueFormat::kOther);
}

TEST(CommandArgumentTest, ReadersNameTheBadMember) {
  rapidjson::Document document;
  std::string error;
  EXPECT_FALSE(ParseArgumentObject("", &document, &error));
  EXPECT_FALSE(ParseArgumentObject("[1]", &document, &error));
  EXPECT_FALSE(ParseArgumentObject("{\"a\":", &document, &error));
  EXPECT_FALSE(ParseArgumentObject("{\"k\":\"\xff\"}", &document, &error));
  // Very deep nesting has to come back as an ordinary failure and not exhaust the stack.
  EXPECT_FALSE(ParseArgumentObject(std::string(200000, '['), &document, &error));

  ASSERT_TRUE(
      ParseArgumentObject(R"({"slave":3,"big":300,"text":5,"reg":"0x10000","okreg":"017","n":"9"})",
                          &document, &error));
  const Result<int> slave = ReadSlaveAddress(document, "slave");
  EXPECT_TRUE(slave.ok());
  EXPECT_EQ(slave.value, 3);
  const Result<int> big = ReadSlaveAddress(document, "big");
  EXPECT_FALSE(big.ok());
  EXPECT_EQ(big.outcome.code, query::kInvalidArgument);
  EXPECT_NE(big.outcome.text.find("\"big\""), std::string::npos) << big.outcome.text;
  const Result<int> missing = ReadSlaveAddress(document, "missing");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.outcome.text.find("missing"), std::string::npos) << missing.outcome.text;
  std::string text = "kept";
  EXPECT_TRUE(ReadText(document, "absent", false, &text));
  EXPECT_EQ(text, "kept");
  // Optional does not excuse a number where a text is expected.
  EXPECT_FALSE(ReadText(document, "text", false, &text));
  EXPECT_FALSE(ReadRegisterAddress(document, "reg").ok());
  const Result<int> okreg = ReadRegisterAddress(document, "okreg");
  EXPECT_TRUE(okreg.ok());
  // A leading zero means octal: "017" is 8 + 7 = 15.
  EXPECT_EQ(okreg.value, 15);
  int64_t wide = 1;
  EXPECT_TRUE(ReadOptionalNumberText(document, "absent", 1, 4, &wide));
  EXPECT_EQ(wide, 1);
  // "9" is a valid number but lies outside 1 to 4.
  const Outcome n = ReadOptionalNumberText(document, "n", 1, 4, &wide);
  EXPECT_FALSE(n);
  EXPECT_EQ(n.code, query::kInvalidArgument);
}

}  // namespace
}  // namespace modbus::commands
