/*
 * Turns JSON profile text into register maps, and translates between the choices of a comm
 * register and the settings of a serial line. LoadProfiles walks a folder and hands each file to
 * ParseProfile, which fills one Profile from the top-level members, the two register lists and the
 * commands. The small readers Text and Number replace missing or mistyped members with a fallback,
 * so just a few conditions refuse a whole profile. Both register lists go into one vector, which
 * the Find methods search in file order.
 */
#include "tools/sim/profile.h"

#include <dirent.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

using rapidjson::Value;

// A member of another type counts as missing: an id written as the number 5 reads as empty, and
// ParseRegister then refuses the entry. The value passed in must be a JSON object, since
// FindMember requires one.
std::string Text(const Value& object, const char* name, const std::string& fallback = "") {
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : fallback;
}

// A JSON number, or a number written as text ("0x55AA", "21930", "0.5"),
// as the web application accepts both.
double Number(const Value& object, const char* name, double fallback) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return fallback;
  if (it->value.IsNumber()) return it->value.GetDouble();
  if (!it->value.IsString()) return fallback;
  std::string text = it->value.GetString();
  char* end = nullptr;
  bool hex = text.starts_with("0x") || text.starts_with("0X");
  double value = hex ? static_cast<double>(std::strtoll(text.c_str(), &end, 16))
                     : std::strtod(text.c_str(), &end);
  // The whole text has to be consumed, otherwise the fallback is used. "12 V" stops at the space,
  // and a bare "0x" stops at the x after reading the 0, so neither yields a number.
  return !text.empty() && *end == '\0' ? value : fallback;
}

bool ParseFormat(const std::string& text, ValueFormat* format) {
  if (text == "UINT")
    *format = ValueFormat::kUint;
  else if (text == "INT")
    *format = ValueFormat::kInt;
  else if (text == "FLOAT")
    *format = ValueFormat::kFloat;
  else
    return false;
  return true;
}

// Unknown text is not an error: the register simply becomes an ordinary one without a line
// setting.
CommSetting ParseComm(const std::string& text) {
  if (text == "address") return CommSetting::kAddress;
  if (text == "baudRate") return CommSetting::kBaudRate;
  if (text == "parity") return CommSetting::kParity;
  if (text == "stopBits") return CommSetting::kStopBits;
  return CommSetting::kNone;
}

// On failure |def| is left partly filled, so the caller has to drop it.
bool ParseRegister(const Value& item, RegisterDef* def, std::string* error) {
  def->id = Text(item, "id");
  def->name = Text(item, "name");
  // The fallback of -1 makes a missing or unreadable register fail the same range check as one
  // that is too large.
  double address = Number(item, "register", -1);
  if (def->id.empty() || address < 0 || address > 65535) {
    *error = "register entry without id or with a register outside 0..65535";
    return false;
  }
  def->address = static_cast<uint16_t>(address);
  def->length = static_cast<int>(Number(item, "length", 1));
  if (!ParseFormat(Text(item, "format", "UINT"), &def->format)) {
    *error = def->id + ": format must be UINT, INT or FLOAT";
    return false;
  }
  // Set before the length check, so a FLOAT entry passes whatever length it declares.
  if (def->format == ValueFormat::kFloat) def->length = 2;
  if (def->length != 1 && def->length != 2 && def->length != 4) {
    *error = def->id + ": length must be 1, 2 or 4";
    return false;
  }
  // Any word other than exactly "MSW" selects the low word first.
  def->msw_first = Text(item, "wordOrder", "MSW") == "MSW";
  def->scale = Number(item, "scale", 1);
  def->unit = Text(item, "unit");
  def->live = Text(item, "kind", "setting") == "live";
  def->group = Text(item, "group");
  def->access = Text(item, "access", "user");
  def->min = Number(item, "min", 0);
  // The default limit depends on the length, which therefore has to be settled by now: 65535 for
  // one register, 2^32 - 1 for wider ones.
  def->max = Number(item, "max", def->length == 1 ? 65535 : 4294967295.0);
  // Falling back to the minimum instead of 0 keeps a register with a range such as 30..100 inside
  // it when no default is given.
  def->default_value = Number(item, "default", def->min);
  def->comm = ParseComm(Text(item, "comm"));
  auto choices = item.FindMember("choices");
  if (choices != item.MemberEnd() && choices->value.IsArray()) {
    for (const Value& c : choices->value.GetArray()) {
      // A choice that is not an object is skipped, while a register entry that is not one fails
      // the whole profile.
      if (!c.IsObject()) continue;
      def->choices.push_back(
          {static_cast<int64_t>(Number(c, "value", 0)), Text(c, "name"), Text(c, "setting")});
    }
  }
  auto hints = item.FindMember("sim");
  if (hints != item.MemberEnd() && hints->value.IsObject()) {
    def->sim.source = Text(hints->value, "source", "constant");
    def->sim.nominal = Number(hints->value, "nominal", 0);
    def->sim.noise = Number(hints->value, "noise", 0);
    def->sim.role = Text(hints->value, "role");
    auto surge = hints->value.FindMember("surge");
    def->sim.surge =
        surge != hints->value.MemberEnd() && surge->value.IsBool() && surge->value.GetBool();
  }
  return true;
}

// Compares half-open ranges. A two-register value at 1 covers 1 and 2, so one at 2 collides (2 < 1
// + 2) and one at 3 does not. The sums are computed as int, so they do not wrap near 65535.
bool Overlaps(const std::vector<RegisterDef>& defs, const RegisterDef& def) {
  return std::any_of(defs.begin(), defs.end(), [&](const RegisterDef& other) {
    return def.address < other.address + other.length && other.address < def.address + def.length;
  });
}

// The two command registers are set only when their JSON object exists, so an empty optional tells
// callers that the profile defines no such command.
void ParseCommands(const Value& doc, Profile* profile) {
  auto commands = doc.FindMember("commands");
  if (commands == doc.MemberEnd() || !commands->value.IsObject()) return;
  auto motor = commands->value.FindMember("motor");
  if (motor != commands->value.MemberEnd() && motor->value.IsObject())
    profile->motor_register = static_cast<uint16_t>(Number(motor->value, "register", 0));
  auto reset = commands->value.FindMember("reset");
  if (reset != commands->value.MemberEnd() && reset->value.IsObject()) {
    profile->reset_register = static_cast<uint16_t>(Number(reset->value, "register", 0));
    profile->reset_value = static_cast<uint16_t>(Number(reset->value, "value", 0));
  }
}

// A missing list counts as success, as both lists are optional. The first bad entry ends the work
// and leaves the earlier ones in |profile|, which ParseProfile then discards.
bool ParseRegisterList(const Value& doc, const char* member, bool read_only, Profile* profile,
                       std::string* error) {
  auto list = doc.FindMember(member);
  if (list == doc.MemberEnd() || !list->value.IsArray()) return true;
  for (const Value& item : list->value.GetArray()) {
    RegisterDef def;
    if (!item.IsObject() || !ParseRegister(item, &def, error)) {
      // An entry that is not an object never reaches ParseRegister and needs its message here; a
      // message set there is kept.
      if (error->empty()) *error = std::string(member) + " entries must be objects";
      return false;
    }
    // Has to follow ParseRegister, which sets the flag from the entry's own "kind".
    if (read_only) def.live = true;
    if (Overlaps(profile->registers, def)) {
      *error = def.id + ": overlaps another register";
      return false;
    }
    profile->registers.push_back(std::move(def));
  }
  return true;
}

}  // namespace

// Overlaps keeps ranges apart while parsing, so at most one definition can match. The pointer
// leads into the registers vector and is valid only as long as the profile lives.
const RegisterDef* Profile::Find(int reg) const {
  for (const RegisterDef& def : registers)
    if (def.Covers(reg)) return &def;
  return nullptr;
}

// Asking for kNone would return the first ordinary register, as that is its default value.
const RegisterDef* Profile::FindComm(CommSetting comm) const {
  for (const RegisterDef& def : registers)
    if (def.comm == comm) return &def;
  return nullptr;
}

// The source counts for live registers alone; a setting is found by its role. The first match in
// file order wins.
const RegisterDef* Profile::FindRole(const std::string& role) const {
  for (const RegisterDef& def : registers)
    if (def.sim.role == role || (def.live && def.sim.source == role)) return &def;
  return nullptr;
}

std::shared_ptr<const Profile> ParseProfile(const std::string& json, std::string* error) {
  rapidjson::Document doc;
  // Iterative: a profile file is outside input and may nest deeply.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
  if (doc.HasParseError()) {
    *error = std::string("invalid JSON at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
             rapidjson::GetParseError_En(doc.GetParseError());
    return nullptr;
  }
  if (!doc.IsObject()) {
    *error = "a profile must be a JSON object";
    return nullptr;
  }
  // Filled through a non-const pointer and handed out as const, so the map no longer changes once
  // callers share it.
  auto profile = std::make_shared<Profile>();
  profile->model = Text(doc, "model");
  profile->name = Text(doc, "name");
  double code = Number(doc, "deviceIdCode", -1);
  if (profile->model.empty() || code < 0 || code > 65535) {
    *error = "a profile needs \"model\" and a \"deviceIdCode\" of 0..65535";
    return nullptr;
  }
  profile->device_id_code = static_cast<uint16_t>(code);
  profile->id_register = static_cast<uint16_t>(Number(doc, "idRegister", 11));
  auto line = doc.FindMember("lineDefaults");
  if (line != doc.MemberEnd() && line->value.IsObject()) {
    profile->default_address = static_cast<int>(Number(line->value, "address", 1));
    profile->line_defaults.baud = static_cast<int>(Number(line->value, "baudRate", 19200));
    std::string parity = Text(line->value, "parity", "E");
    // Only the first letter is kept, so "Odd" becomes 'O'.
    profile->line_defaults.parity = parity.empty() ? 'E' : parity[0];
    profile->line_defaults.stop_bits = static_cast<int>(Number(line->value, "stopBits", 1));
  }
  // Both lists are checked against the same vector, so an identification value may not overlap a
  // register of the first list either.
  if (!ParseRegisterList(doc, "registers", false, profile.get(), error)) return nullptr;
  // Identification values (firmware, serial number) read like live values.
  if (!ParseRegisterList(doc, "deviceInfo", true, profile.get(), error)) return nullptr;
  ParseCommands(doc, profile.get());
  return profile;
}

std::map<std::string, std::shared_ptr<const Profile>> LoadProfiles(
    const std::string& folder, std::vector<std::string>* errors) {
  std::map<std::string, std::shared_ptr<const Profile>> profiles;
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    errors->push_back("cannot open profile folder " + folder);
    return profiles;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The size test excludes a file named just ".json".
    if (name.size() > 5 && name.ends_with(".json") && name != "index.json") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order. Sorting makes the result repeatable when two files name the same
  // model: the later file name replaces the earlier one.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A file that cannot be opened yields empty text, which ParseProfile refuses, so it is
    // reported like a broken one.
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Has to be empty for each file, because ParseRegisterList adds its own message only when none
    // is there.
    std::string error;
    auto profile = ParseProfile(text.str(), &error);
    if (profile)
      profiles[profile->model] = profile;
    else
      errors->push_back(name + ": " + error);
  }
  return profiles;
}

std::optional<int64_t> CommChoiceValue(const RegisterDef& def, const LineSettings& line) {
  std::string wanted;
  switch (def.comm) {
    case CommSetting::kBaudRate:
      wanted = std::to_string(line.baud);
      break;
    case CommSetting::kParity:
      // Any letter other than N and O is treated as even.
      wanted = line.parity == 'N'   ? "conf.connection.parity.no"
               : line.parity == 'O' ? "conf.connection.parity.odd"
                                    : "conf.connection.parity.even";
      break;
    case CommSetting::kStopBits:
      wanted = std::to_string(line.stop_bits);
      break;
    default:
      return std::nullopt;
  }
  // The match is on exact text. With choices 0 = "9600" and 1 = "19200", a line at 19200 baud
  // gives 1 and one at 4800 gives no value.
  for (const Choice& choice : def.choices)
    if (choice.setting == wanted) return choice.value;
  return std::nullopt;
}

// The reverse of CommChoiceValue. On success it changes the one field the register stands for; on
// failure |line| keeps its old settings.
bool ApplyCommValue(const RegisterDef& def, int64_t value, LineSettings* line) {
  const Choice* found = nullptr;
  for (const Choice& choice : def.choices)
    if (choice.value == value) found = &choice;
  if (!found) return false;
  switch (def.comm) {
    case CommSetting::kBaudRate: {
      int baud = std::atoi(found->setting.c_str());
      // atoi gives 0 for text that is not a number, so this check also decides about unreadable
      // settings.
      if (!IsSupportedBaud(baud)) return false;
      line->baud = baud;
      return true;
    }
    case CommSetting::kParity:
      if (found->setting == "conf.connection.parity.no")
        line->parity = 'N';
      else if (found->setting == "conf.connection.parity.odd")
        line->parity = 'O';
      else if (found->setting == "conf.connection.parity.even")
        line->parity = 'E';
      else
        return false;
      return true;
    case CommSetting::kStopBits: {
      int stop = std::atoi(found->setting.c_str());
      if (stop != 1 && stop != 2) return false;
      line->stop_bits = stop;
      return true;
    }
    default:
      // An address register ends here even if the value is among its choices, because the address
      // is not part of the line settings.
      return false;
  }
}

}  // namespace sim
