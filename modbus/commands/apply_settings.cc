// DeviceApplySettings: writes single values and tables into one device with
// retries at growing pauses, and follows the device when a write changes its
// address or line settings.
#include <cmath>
#include <cstdio>
#include <vector>

#include "modbus/commands/command_json.h"
#include "modbus/commands/device_commands.h"

namespace modbus {
namespace {

using commands::ValueFormat;

// Pauses after each write: 300 ms, growing by 300 ms per attempt; five
// attempts (300 .. 1500 ms) before giving up.
constexpr int kFirstPauseMs = 300;
constexpr int kPauseStepMs = 300;
// Exclusive bound: the loops run while the pause is below it, so 1800 ms itself is never used.
constexpr int kPauseLimitMs = 1800;

// What the session must do after the write: nothing, move to a new device address, or reconnect
// with new line settings. Any update-props text other than "address" counts as kLine.
enum class Update { kNone, kAddress, kLine };

// One register write, fully checked before the first bus request.
struct WriteItem {
  std::string address_text;  // as sent, for the table message
  int address = 0;
  int length = 1;
  ValueFormat format = ValueFormat::kUint;
  int value = 0;           // UINT and INT, as the bit pattern written
  // Kept beside the bit pattern for messages: 4294967295 in two registers is written as the int -1
  // but must be reported as the number sent.
  int64_t text_value = 0;  // UINT and INT, as the number sent
  float float_value = 0;
};

// A table never carries an update, since update-props is read for single values only; its update
// stays kNone.
struct Setting {
  bool is_table = false;
  std::vector<WriteItem> items;  // one for a single value
  Update update = Update::kNone;
  std::string update_kind;   // "baudRate", "parity", "stopBit" or another text
  std::string update_value;  // update-props-value as sent
  int new_address = 0;       // for Update::kAddress
};

struct ApplyRequest {
  int slave = 0;
  std::string device_id;
  int word_order = 2;
  std::vector<Setting> settings;
};

// Value range a register width can hold, signed or unsigned; the session
// takes an int, so four-register values stay within int.
bool ValueFitsWidth(int64_t value, int length) {
  // Signed and unsigned readings are both accepted, so one register takes 40000 as well as -25536,
  // which share the same 16 bits. Any width other than 1, 2 or 4 fits nothing.
  switch (length) {
    case 1:
      return value >= -32768 && value <= 65535;
    case 2:
      return value >= INT32_MIN && value <= UINT32_MAX;
    case 4:
      return value >= INT32_MIN && value <= INT32_MAX;
  }
  return false;
}

// A refused argument; the text says which member and why.
Outcome Invalid(std::string text) {
  return Outcome::Failure(query::kInvalidArgument, std::move(text));
}

// Reads one value entry in the order address, format, length, value, and then checks that its
// registers stay within the address space. Nothing goes to the bus here, so a refusal leaves the
// device untouched.
Outcome ParseWriteItem(const rapidjson::Value& entry, WriteItem* out) {
  if (!entry.IsObject()) return Invalid("every value must be an object");
  if (Outcome read = commands::ReadText(entry, "address", true, &out->address_text); !read) {
    return read;
  }
  const Result<int> address = commands::ReadRegisterAddress(entry, "address");
  if (!address.ok()) return address.outcome;
  out->address = address.value;
  // Format and length are optional and start from these defaults: an unsigned integer in one
  // register.
  std::string format_text = "UINT";
  int64_t length = 1;
  if (Outcome read = commands::ReadText(entry, "format", false, &format_text); !read) return read;
  if (Outcome read = commands::ReadOptionalNumberText(entry, "length", 0, 65535, &length); !read) {
    return read;
  }
  out->format = commands::ParseValueFormat(format_text);
  out->length = static_cast<int>(length);
  const std::string at = " (register " + out->address_text + ")";
  // Returning here also skips the value and end-of-range checks, so such an entry may lack a
  // value. ApplyTable passes over it, while ApplySingle counts it as a failed write.
  if (out->format == ValueFormat::kOther) return Outcome::Success();  // nothing of it is written
  std::string value_text;
  if (Outcome read = commands::ReadText(entry, "value", true, &value_text); !read) {
    return Invalid(read.text + at);
  }
  if (out->format == ValueFormat::kFloat) {
    const std::optional<float> value = commands::ParseFloat(value_text);
    if (!value) {
      return Invalid("member \"value\" must be a number, not " + commands::JsonString(value_text) +
                     at);
    }
    out->float_value = *value;
    // A float takes two registers whatever length was sent, and the end check below must count
    // both.
    out->length = 2;
  } else {
    if (length != 1 && length != 2 && length != 4) {
      return Invalid("member \"length\" must be 1, 2 or 4" + at);
    }
    const std::optional<int64_t> value = commands::ParseInteger(value_text);
    if (!value || !ValueFitsWidth(*value, out->length)) {
      return Invalid("member \"value\" must be an integer that fits " + std::to_string(length) +
                     " register(s), not " + commands::JsonString(value_text) + at);
    }
    out->text_value = *value;
    // Going through uint32_t keeps the low 32 bits, so both halves of the accepted range fit an
    // int: 4294967295 becomes -1, and -1 stays -1.
    out->value = static_cast<int>(static_cast<uint32_t>(*value));
  }
  // Tests the last register touched: two registers at 65534 end at 65535 and pass, two at 65535
  // are refused.
  if (out->address + out->length - 1 > 65535) {
    return Invalid("the value reaches past register 65535" + at);
  }
  return Outcome::Success();
}

// Works on the entry's already parsed item, so it may run only after ParseWriteItem has succeeded
// for it.
Outcome ParseUpdate(const rapidjson::Value& entry, Setting* out) {
  if (Outcome read = commands::ReadText(entry, "update-props", false, &out->update_kind); !read) {
    return read;
  }
  // Presence is tested rather than the text, so a member that is there with an unknown text still
  // goes on and becomes a line update.
  if (!entry.HasMember("update-props")) return Outcome::Success();
  const WriteItem& item = out->items.front();
  if (out->update_kind == "address") {
    out->update = Update::kAddress;
    // The new address is the value written into the device.
    const double candidate =
        item.format == ValueFormat::kFloat ? item.float_value : item.text_value;
    // The format is tested first because an unwritable item has no parsed value. A fraction such
    // as 17.5 differs from its floor, and so does NaN, while infinity fails the upper bound. What
    // is left is a whole number that converts to int exactly.
    if (item.format == ValueFormat::kOther || candidate != std::floor(candidate) || candidate < 1 ||
        candidate > 247) {
      return Invalid("a new device address must be a whole number from 1 to 247");
    }
    out->new_address = static_cast<int>(candidate);
    return Outcome::Success();
  }
  out->update = Update::kLine;
  // Baud rate and stop bits need a number in update-props-value, so the member is required for
  // them and optional for the rest.
  const bool numeric = out->update_kind == "baudRate" || out->update_kind == "stopBit";
  if (Outcome read = commands::ReadText(entry, "update-props-value", numeric, &out->update_value);
      !read) {
    return read;
  }
  if (!numeric) return Outcome::Success();
  const std::optional<int64_t> number = commands::ParseInteger(out->update_value);
  // The optional is tested before it is read. FollowDevice later parses the same text and
  // dereferences the result unchecked, so it depends on this check, and the upper bound keeps the
  // baud rate within int.
  const bool ok = out->update_kind == "baudRate" ? number && *number > 0 && *number <= 4000000
                                                 : number && (*number == 1 || *number == 2);
  if (!ok) {
    return Invalid("member \"update-props-value\" is not a valid " + out->update_kind + ": " +
                   commands::JsonString(out->update_value));
  }
  return Outcome::Success();
}

Outcome ParseSetting(const rapidjson::Value::ConstMemberIterator& member, Setting* out) {
  const std::string where =
      "setting " + commands::JsonString({member->name.GetString(), member->name.GetStringLength()});
  const rapidjson::Value& value = member->value;
  Outcome read = Outcome::Success();
  if (value.IsArray()) {
    out->is_table = true;
    // Refusing an empty table also guarantees a first item, which ApplyTable's failure message
    // reads.
    if (value.Size() == 0 || value.Size() > commands::kMaxItems) {
      return Invalid(where + ": a table must hold 1 to " + std::to_string(commands::kMaxItems) +
                     " values");
    }
    // The loop ends at the first refused entry, whose outcome is then reported with the setting's
    // name in front.
    for (rapidjson::SizeType i = 0; read && i < value.Size(); ++i) {
      out->items.emplace_back();
      read = ParseWriteItem(value[i], &out->items.back());
    }
  } else {
    out->items.emplace_back();
    read = ParseWriteItem(value, &out->items.back());
    // The update is read only after the value parsed, because a new device address is taken from
    // that value.
    if (read) read = ParseUpdate(value, out);
  }
  if (!read) return Invalid(where + ": " + read.text);
  return Outcome::Success();
}

// Checks the whole argument before the caller writes anything, so a mistake in the last setting
// keeps the first one from being written too.
Outcome ParseApplyRequest(const std::string& argument, ApplyRequest* out) {
  rapidjson::Document document;
  if (Outcome read = commands::ReadArgumentObject(argument, &document); !read) return read;
  const Result<int> slave = commands::ReadSlaveAddress(document, "device_address");
  if (!slave.ok()) return slave.outcome;
  out->slave = slave.value;
  std::string endianness;
  if (Outcome read = commands::ReadText(document, "device_id", false, &out->device_id); !read) {
    return read;
  }
  if (Outcome read = commands::ReadText(document, "device_endianness", true, &endianness); !read) {
    return read;
  }
  out->word_order = WordOrderFromText(endianness);
  const auto values = document.FindMember("values");
  if (values == document.MemberEnd() || !values->value.IsObject()) {
    return Invalid("member \"values\" must be an object of settings");
  }
  if (values->value.MemberCount() > commands::kMaxItems) {
    return Invalid("too many settings in \"values\"");
  }
  // Settings are collected in the order the object lists them, and they are applied in that order.
  // This matters when one of them changes the address that later ones are written to.
  for (auto it = values->value.MemberBegin(); it != values->value.MemberEnd(); ++it) {
    out->settings.emplace_back();
    if (Outcome read = ParseSetting(it, &out->settings.back()); !read) return read;
  }
  return Outcome::Success();
}

// The worker's state while it applies one request.
class SettingsApplier {
 public:
  SettingsApplier(DeviceSession& session, const ApplyRequest& request, std::stop_token stop)
      : session_(session),
        request_(request),
        stop_(stop),
        slave_(request.slave),
        device_count_(session.FoundDeviceCount()),
        unchanged_(session.Parameters()),
        changeable_(unchanged_) {}

  // No outcome once stopped.
  std::optional<Outcome> Run() {
    if (std::optional<Outcome> taken = RefuseTakenAddress(); taken) return taken;
    if (stop_.stop_requested()) return std::nullopt;
    for (const Setting& setting : request_.settings) {
      std::string failure;
      const bool ok =
          setting.is_table ? ApplyTable(setting, &failure) : ApplySingle(setting, &failure);
      if (stop_.stop_requested()) return std::nullopt;
      // The device refused or did not take the value.
      if (!ok) return Outcome::Failure(query::kInvalidArgument, failure);
    }
    // Other devices on the bus still talk the old line settings.
    if (settings_changed_ && device_count_ != 1) session_.Reconnect(unchanged_, stop_);
    if (stop_.stop_requested()) return std::nullopt;
    return Outcome::Success("Everything done");
  }

 private:
  // Two devices at one address answer each other's requests, so every value
  // read there afterwards would be a mix of both: before anything is
  // written, each new address is asked, and one that answers is refused.
  std::optional<Outcome> RefuseTakenAddress() {
    for (const Setting& setting : request_.settings) {
      if (setting.update != Update::kAddress || setting.new_address == slave_) continue;
      const std::optional<int> code = session_.AskAddress(setting.new_address, stop_);
      if (stop_.stop_requested()) return std::nullopt;
      if (code) {
        return Outcome::Failure(query::kInvalidArgument,
                                "Address " + std::to_string(setting.new_address) +
                                    " is taken: a device with identity code " +
                                    std::to_string(*code) + " answered there; nothing was written");
      }
    }
    return std::nullopt;
  }

  Outcome Write(const WriteItem& item, int pause_ms) {
    if (stop_.stop_requested()) return Outcome::Failure(query::kCancelled, "");
    if (item.format == ValueFormat::kFloat) {
      return session_.WriteFloat(slave_, item.address, item.float_value, request_.word_order,
                                 pause_ms);
    }
    return session_.WriteValue(slave_, item.address, item.value, item.length, request_.word_order,
                               pause_ms);
  }

  // Passes over the whole table until one passes without a failed write.
  bool ApplyTable(const Setting& setting, std::string* failure) {
    Outcome written;
    for (int pause = kFirstPauseMs; Retry(written, pause); pause += kPauseStepMs) {
      written = Outcome::Success();
      for (const WriteItem& item : setting.items) {
        if (item.format == ValueFormat::kOther) continue;  // not writable: skipped
        if (!(written = Write(item, pause))) break;
      }
    }
    if (!written) {
      *failure = WithReason(
          "Failed setting values to table at address " + setting.items.front().address_text +
              " (items: " + std::to_string(setting.items.size()) +
              "). Device: " + request_.device_id + " at address " + std::to_string(slave_) + ".",
          written);
    }
    return written.ok();
  }

  bool ApplySingle(const Setting& setting, std::string* failure) {
    const WriteItem& item = setting.items.front();
    Outcome written = Outcome::Failure(query::kConnectionFailure, "");
    if (item.format != ValueFormat::kOther) {
      written = Outcome::Success();
      for (int pause = kFirstPauseMs; Retry(written, pause); pause += kPauseStepMs) {
        written = Write(item, pause);
      }
    }
    if (stop_.stop_requested()) return false;
    if (written.code == query::kHandlerState && !written) {
      *failure = written.text;
      return false;
    }
    // A device that has just taken new communication settings may not answer
    // the write that gave them, so an update goes ahead regardless.
    if (!written && setting.update == Update::kNone) {
      *failure = WithReason(SingleFailure(item), written);
      return false;
    }
    return FollowDevice(setting, failure);
  }

  // Whether to write (again) with |pause_ms|: before the first try, and
  // after a failure while the pauses last, unless the line was replaced
  // (nothing more may be sent on it).
  static bool Retry(const Outcome& last, int pause_ms) {
    if (pause_ms >= kPauseLimitMs) return false;
    if (pause_ms == kFirstPauseMs) return true;
    return !last.ok() && last.code != query::kHandlerState && last.code != query::kCancelled;
  }

  // |head|, and on a line of its own what the device now holds where a
  // read back told.
  static std::string WithReason(std::string head, const Outcome& written) {
    if (written.text.empty()) return head;
    return head + "\n" + written.text;
  }

  std::string SingleFailure(const WriteItem& item) const {
    // Holds only fixed text with one or two numbers, such as " to register 0x10 (l:1)"; the device
    // id, whose length is not limited here, is joined as a string instead.
    char head[160];
    const std::string device =
        ". Device: " + request_.device_id + " at address " + std::to_string(slave_) + ".";
    if (item.format == ValueFormat::kFloat) {
      std::snprintf(head, sizeof head, " to register 0x%X", item.address);
      return "Failed setting float value " + commands::FormatFixed6(item.float_value) + head + " " +
             device;
    }
    if (item.format == ValueFormat::kOther) {
      std::snprintf(head, sizeof head, "register 0x%X", item.address);
      return std::string("Failed setting value to ") + head +
             ": its format is none of FLOAT, UINT and INT" + device;
    }
    std::snprintf(head, sizeof head, " to register 0x%X (l:%d)", item.address, item.length);
    return "Failed setting value " + std::to_string(item.text_value) + head + device;
  }

  // Brings the session in line with what the device was just told. An address change can fail the
  // setting, while a line change always reports success.
  bool FollowDevice(const Setting& setting, std::string* failure) {
    if (setting.update == Update::kNone) return true;
    if (setting.update == Update::kAddress) {
      if (!session_.ChangeDeviceAddress(slave_, setting.new_address)) {
        *failure = "Failed updating device's address";
        return false;
      }
      // Changed only after the session accepted the move, so later settings and messages of this
      // request use the new address.
      slave_ = setting.new_address;
      return true;
    }
    // A gateway's line settings are not ours to follow over TCP.
    SerialSettings* line = changeable_.line.serial();
    if (!line) return true;
    // Both limits are set to this one device, since it alone was given the new line settings.
    changeable_.min_address = slave_;
    changeable_.max_address = slave_;
    // Changes add up in changeable_ across settings: from 9600 N, a baud rate of 19200 reconnects
    // with 19200 N, and a later odd parity with 19200 O. A kind matching none of these leaves the
    // line values as they are but still reconnects.
    if (setting.update_kind == "baudRate") {
      line->baud_rate = static_cast<int>(*commands::ParseInteger(setting.update_value));
    } else if (setting.update_kind == "parity") {
      line->parity = ParityFromText(setting.update_value);
    } else if (setting.update_kind == "stopBit") {
      line->stop_bits = static_cast<int>(*commands::ParseInteger(setting.update_value));
    }
    settings_changed_ = true;
    session_.Reconnect(changeable_, stop_);
    return true;
  }

  // Two texts are matched exactly, and any other text gives 'E'.
  static char ParityFromText(const std::string& text) {
    if (text == "conf.connection.parity.no") return 'N';
    if (text == "conf.connection.parity.odd") return 'O';
    return 'E';
  }

  DeviceSession& session_;
  // A reference, so the request must outlive the applier; the command keeps it as a local for the
  // whole run.
  const ApplyRequest& request_;
  std::stop_token stop_;
  int slave_;
  // Taken once before the first write, so reconnects along the way cannot alter the choice at the
  // end. With exactly one device the session stays on the new line settings.
  const int device_count_;
  // Snapshot of the settings before any change. It must stay declared ahead of changeable_, which
  // is initialised from it.
  const ConnectionParameters unchanged_;
  ConnectionParameters changeable_;
  bool settings_changed_ = false;
};

}  // namespace

// Returns no outcome when stopped, and a refused argument ends here before the session is touched.
std::optional<Outcome> DeviceApplySettings(DeviceSession& session, const std::string& argument,
                                           std::stop_token stop) {
  ApplyRequest request;
  if (Outcome parsed = ParseApplyRequest(argument, &request); !parsed) {
    return Outcome::Failure(query::kInvalidArgument,
                            "Invalid DeviceApplySettings argument: " + parsed.text);
  }
  return SettingsApplier(session, request, stop).Run();
}

}  // namespace modbus
