/*
 * Checks the register value codec, the JSON profile parser and the profile files in
 * webapp/profiles. The first tests use small tables and inline JSON, so their expected numbers can
 * be read beside the input. The last two need a working directory that contains webapp/profiles.
 * One goes through LoadProfiles, while the other reads the raw JSON, because index.json and the
 * declared groups are not kept by the parser.
 */
#include "tools/sim/profile.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tools/sim/value_codec.h"

namespace sim {
namespace {

// Leaves every other field at its default, so the codec cases differ only in format, length and
// word order.
RegisterDef Def(ValueFormat format, int length, bool msw_first) {
  RegisterDef def;
  def.format = format;
  def.length = length;
  def.msw_first = msw_first;
  return def;
}

TEST(SimValueCodec, WordOrderOfWideValues) {
  struct Case {
    ValueFormat format;
    int length;
    bool msw;
    // A double holds integers exactly up to 2^53, so the widest case here, which needs 49 bits,
    // still survives the round trip.
    double raw;
    std::vector<uint16_t> words;
  } cases[] = {
      {ValueFormat::kUint, 1, true, 513, {513}},
      {ValueFormat::kInt, 1, true, -2, {0xFFFE}},
      {ValueFormat::kUint, 2, true, 65538, {0x0001, 0x0002}},
      {ValueFormat::kUint, 2, false, 131073, {0x0001, 0x0002}},
      {ValueFormat::kInt, 2, true, -1, {0xFFFF, 0xFFFF}},
      {ValueFormat::kUint, 4, true, 0x0001000200030004LL, {1, 2, 3, 4}},
      {ValueFormat::kUint, 4, false, 0x0001000200030004LL, {4, 3, 2, 1}},
      {ValueFormat::kFloat, 2, true, 1.5, {0x3FC0, 0x0000}},
      {ValueFormat::kFloat, 2, false, 1.5, {0x0000, 0x3FC0}},
  };
  // Two cases share their words but not their value: 0x0001, 0x0002 is 1 * 65536 + 2 = 65538 with
  // the high word first, and 2 * 65536 + 1 = 131073 with the low word first.
  for (const Case& c : cases) {
    RegisterDef def = Def(c.format, c.length, c.msw);
    EXPECT_EQ(EncodeValue(def, c.raw), c.words) << c.raw << (c.msw ? " MSW" : " LSW");
    // Decodes the expected words, not the encoder's output, so a mistake made alike in both
    // directions still shows.
    EXPECT_EQ(DecodeValue(def, c.words), c.raw) << c.raw << (c.msw ? " MSW" : " LSW");
  }
}

TEST(SimProfile, ParsesRegistersCommandsAndCommChoices) {
  std::string error;
  auto profile = ParseProfile(R"({
    "model": "T-1", "deviceIdCode": 4096, "idRegister": 4096,
    "lineDefaults": {"address": 2, "baudRate": 9600, "parity": "O", "stopBits": 2},
    "registers": [
      {"id": "i", "register": 10, "format": "FLOAT", "length": 1, "kind": "live",
       "sim": {"source": "motor", "nominal": 12.5}},
      {"id": "baud", "register": 20, "comm": "baudRate",
       "choices": [{"value": 0, "name": "9600", "setting": "9600"},
                   {"value": 1, "name": "19200", "setting": "19200"}]}
    ],
    "commands": {"motor": {"register": 30}, "reset": {"register": 31, "value": 21930}}
  })",
                              &error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->id_register, 4096);
  EXPECT_EQ(profile->line_defaults, (LineSettings{9600, 'O', 2}));
  EXPECT_EQ(profile->default_address, 2);
  // The entry starts at 10 and declares length 1, yet 11 has to find it because FLOAT widens it to
  // 10 and 11. Register 12 is the first one past it.
  const RegisterDef* current = profile->Find(11);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->length, 2);  // FLOAT is always two registers
  EXPECT_TRUE(current->live);
  EXPECT_EQ(current->sim.nominal, 12.5);
  EXPECT_EQ(profile->Find(12), nullptr);
  EXPECT_EQ(*profile->motor_register, 30);
  EXPECT_EQ(profile->reset_value, 21930);

  const RegisterDef* baud = profile->FindComm(CommSetting::kBaudRate);
  ASSERT_TRUE(baud);
  // Looks up the register value by baud: 19200 is the setting of choice 1, and 4800 is in no
  // choice.
  EXPECT_EQ(CommChoiceValue(*baud, {19200, 'E', 1}), 1);
  EXPECT_EQ(CommChoiceValue(*baud, {4800, 'E', 1}), std::nullopt);
  LineSettings line;
  // The opposite direction: register value 0 selects 9600, while 7 names no choice and is refused.
  EXPECT_TRUE(ApplyCommValue(*baud, 0, &line));
  EXPECT_EQ(line.baud, 9600);
  EXPECT_FALSE(ApplyCommValue(*baud, 7, &line));
}

TEST(SimProfile, AcceptsNumbersWrittenAsText) {
  std::string error;
  // Text and plain numbers are mixed to show that each member is read on its own: "0x0400" is
  // register 1024 and "0x55AA" is 21930.
  auto profile = ParseProfile(R"({"model": "X", "deviceIdCode": "0x1234",
    "registers": [{"id": "a", "register": "0x0400", "default": "12", "max": "99"}],
    "commands": {"reset": {"register": 1025, "value": "0x55AA"}}})",
                              &error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->device_id_code, 0x1234);
  ASSERT_TRUE(profile->Find(1024));
  EXPECT_EQ(profile->Find(1024)->default_value, 12);
  EXPECT_EQ(profile->reset_value, 0x55AA);
}

TEST(SimProfile, RejectsBrokenProfiles) {
  // In the overlap case the first entry covers registers 1 and 2, so the second, at 2, collides
  // with it. The last text is cut off and already fails as JSON.
  const char* broken[] = {
      R"({"deviceIdCode": 1})",                    // no model
      R"({"model": "X", "deviceIdCode": 70000})",  // code too large
      R"({"model": "X", "deviceIdCode": 1, "registers": [{"id": "a", "register": 1, "format": "REAL"}]})",
      R"({"model": "X", "deviceIdCode": 1, "registers": [{"id": "a", "register": 1, "length": 3}]})",
      R"({"model": "X", "deviceIdCode": 1, "registers": [{"id": "a", "register": 1, "length": 2},
                                                        {"id": "b", "register": 2}]})",
      R"({"model": "X", )",
  };
  for (const char* json : broken) {
    // Starts empty for each text, so a message has to come from this very call.
    std::string error;
    EXPECT_FALSE(ParseProfile(json, &error)) << json;
    EXPECT_FALSE(error.empty()) << json;
  }
}

// The shipped profiles are read by the web application too: they must load,
// and their line defaults must be settings the devices can hold.
TEST(SimProfile, ShippedProfilesAreCoherent) {
  std::vector<std::string> errors;
  auto profiles = LoadProfiles("webapp/profiles", &errors);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_GE(profiles.size(), 2u);
  // At least one profile has to use 4096, so that the set keeps covering both places for the id
  // register.
  bool has_4096_model = false;
  for (const auto& [model, profile] : profiles) {
    SCOPED_TRACE(model);
    has_4096_model |= profile->id_register == 4096;
    for (CommSetting comm :
         {CommSetting::kBaudRate, CommSetting::kParity, CommSetting::kStopBits}) {
      const RegisterDef* def = profile->FindComm(comm);
      ASSERT_TRUE(def);
      // The defaults have to be among the register's choices, otherwise no register value could
      // stand for them.
      EXPECT_TRUE(CommChoiceValue(*def, profile->line_defaults).has_value());
    }
    // Checked for presence alone, since CommChoiceValue has no answer for an address register.
    ASSERT_TRUE(profile->FindComm(CommSetting::kAddress));
    ASSERT_TRUE(profile->motor_register && profile->reset_register);
    for (const RegisterDef& def : profile->registers) {
      EXPECT_LE(def.min, def.default_value) << def.id;
      EXPECT_LE(def.default_value, def.max) << def.id;
      // No definition may cover the id register, whose number and code the profile keeps in fields
      // of their own.
      EXPECT_FALSE(def.Covers(profile->id_register)) << def.id;
    }
  }
  EXPECT_TRUE(has_4096_model);
}

// A missing or broken file gives a document that is not an object, which callers have to check
// before using members. Parse copies the strings, so the document may outlive |text|.
rapidjson::Document ReadJson(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  return doc;
}

// What the pages rely on: index.json lists every model with its code, register
// ids are unique plain keys, and every register's group is declared.
TEST(SimProfile, ShippedProfilesSuitTheWebApplication) {
  rapidjson::Document index = ReadJson("webapp/profiles/index.json");
  ASSERT_TRUE(index.IsObject() && index.HasMember("profiles") && index["profiles"].IsArray());
  std::set<int> codes;
  for (const auto& entry : index["profiles"].GetArray()) {
    std::string file = entry["file"].GetString();
    SCOPED_TRACE(file);
    rapidjson::Document profile = ReadJson("webapp/profiles/" + file);
    ASSERT_TRUE(profile.IsObject());
    EXPECT_STREQ(profile["model"].GetString(), entry["model"].GetString());
    EXPECT_EQ(profile["deviceIdCode"].GetInt(), entry["deviceIdCode"].GetInt());
    // insert reports false in its second field when the code was already there, which catches two
    // entries sharing one code.
    EXPECT_TRUE(codes.insert(entry["deviceIdCode"].GetInt()).second) << "duplicate code";
    std::set<std::string> groups, ids;
    // The declared groups have to be collected first, as each register below is looked up in them.
    for (const auto& group : profile["groups"].GetArray()) groups.insert(group["id"].GetString());
    for (const auto& reg : profile["registers"].GetArray()) {
      std::string id = reg["id"].GetString();
      // regex_match requires the whole id to fit, so a single space or slash anywhere fails it.
      EXPECT_TRUE(std::regex_match(id, std::regex("[A-Za-z0-9_.-]+"))) << id;
      EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
      EXPECT_TRUE(groups.count(reg["group"].GetString())) << id;
      EXPECT_TRUE(reg.HasMember("name") && reg.HasMember("access") && reg.HasMember("kind")) << id;
    }
  }
  EXPECT_GE(codes.size(), 2u);
}

}  // namespace
}  // namespace sim
