/*
 * Turns parsed options and loaded profiles into a bus. Each serial device and TCP unit goes
 * through the same steps: pick a profile, fill unset fields from it, check that the model can hold
 * the line settings, then construct the device. The first failure sets the error text and yields
 * null, so no partly filled bus gets out. ResolveProfilesDir stands apart: it only settles which
 * profile folder to use.
 */
#include "tools/sim/setup.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace sim {

namespace {

constexpr const char* kDefaultModel = "VSX-30";
constexpr const char* kSecondModel = "VSM-12";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The packaged profiles: the simulator is installed in <prefix>/lib/tolvastra
// and the web application in <prefix>/share/tolvastra/webapp.
std::string InstalledProfilesDir() {
  // The error_code form keeps an unreadable /proc link from throwing; the caller then sees an
  // empty path and moves on.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  return (self.parent_path() / "../../share/tolvastra/webapp/profiles").lexically_normal();
}

std::string ModelList(const ProfileMap& profiles) {
  std::string list;
  for (const auto& [model, profile] : profiles) list += (list.empty() ? "" : ", ") + model;
  return list.empty() ? "none" : list;
}

// A named model must exist; there is no fallback for it. Otherwise the first profile in name order
// with a matching id code wins, then the default model, then the first profile of all. An id code
// that matches nothing is therefore no error. |error| is set only when null is returned.
std::shared_ptr<const Profile> PickProfile(const ProfileMap& profiles, const std::string& model,
                                           std::optional<int> id_code, std::string* error) {
  if (!model.empty()) {
    auto it = profiles.find(model);
    if (it == profiles.end())
      *error = "unknown model '" + model + "' (profiles: " + ModelList(profiles) + ")";
    return it == profiles.end() ? nullptr : it->second;
  }
  if (id_code)
    for (const auto& [name, profile] : profiles)
      if (profile->device_id_code == *id_code) return profile;
  auto fallback = profiles.find(kDefaultModel);
  if (fallback != profiles.end()) return fallback->second;
  if (profiles.empty()) *error = "no device profiles found";
  return profiles.empty() ? nullptr : profiles.begin()->second;
}

bool CheckLine(const Profile& profile, const LineSettings& line, std::string* error) {
  if (!IsSupportedBaud(line.baud)) {
    *error = std::to_string(line.baud) + " baud is not a standard rate";
    return false;
  }
  for (const RegisterDef& def : profile.registers) {
    // Address registers hold no line setting. Other communication registers must offer a choice
    // for the wanted line, or their stored word could not describe it.
    bool settable = def.comm == CommSetting::kNone || def.comm == CommSetting::kAddress ||
                    CommChoiceValue(def, line).has_value();
    if (!settable) {
      *error = profile.model + " cannot be set to " + DescribeLine(line);
      return false;
    }
  }
  return true;
}

std::unique_ptr<SimDevice> MakeSerialDevice(const DeviceSpec& entry, const ProfileMap& profiles,
                                            Clock::time_point now, std::string* error) {
  DeviceConfig config;
  config.profile = PickProfile(profiles, entry.profile, entry.id_code, error);
  if (!config.profile) return nullptr;
  const Profile& profile = *config.profile;
  config.address = entry.address;
  // An explicit id code is kept even when the profile was chosen by name or fallback, so a device
  // can report a code its profile does not have.
  config.id_code = static_cast<uint16_t>(entry.id_code.value_or(profile.device_id_code));
  config.id_register = static_cast<uint16_t>(entry.id_register.value_or(profile.id_register));
  config.line.baud = entry.baud.value_or(profile.line_defaults.baud);
  config.line.parity = entry.parity.value_or(profile.line_defaults.parity);
  config.line.stop_bits = entry.stop_bits.value_or(profile.line_defaults.stop_bits);
  if (!CheckLine(profile, config.line, error)) return nullptr;
  return std::make_unique<SimDevice>(config, now);
}

}  // namespace

std::string ResolveProfilesDir(const std::string& option) {
  if (!option.empty()) return option;
  if (IsDirectory("webapp/profiles")) return "webapp/profiles";
  const std::string installed = InstalledProfilesDir();
  if (!installed.empty() && IsDirectory(installed)) return installed;
  return std::string(TOLVASTRA_SOURCE_DIR) + "/webapp/profiles";
}

std::unique_ptr<Bus> BuildBus(const SimOptions& options, const ProfileMap& profiles,
                              Clock::time_point now, std::string* error) {
  auto bus = std::make_unique<Bus>(std::chrono::milliseconds(options.late_ms), options.wire_timing);
  std::vector<DeviceSpec> devices = options.devices;
  if (devices.empty()) {
    DeviceSpec first, second;
    first.address = 1;
    // Naming the model here makes a missing default profile an error, where an empty name would
    // fall back to another profile.
    first.profile = kDefaultModel;
    second.address = 3;
    second.profile = profiles.count(kSecondModel) ? kSecondModel : kDefaultModel;
    devices = {first, second};
  }
  if (options.serial) {
    for (const DeviceSpec& entry : devices) {
      auto device = MakeSerialDevice(entry, profiles, now, error);
      if (!device) return nullptr;
      bus->AddSerialDevice(std::move(device));
    }
  }
  std::vector<TcpDeviceSpec> units = options.tcp_devices;
  if (units.empty()) units.push_back({});
  if (options.tcp) {
    for (size_t i = 0; i < units.size(); ++i) {
      DeviceSpec entry;
      // Unset unit numbers follow the position: in a list of three with only the second set to 7,
      // the units are 1, 7 and 3.
      entry.address = units[i].unit.value_or(static_cast<int>(i + 1));
      entry.id_code = units[i].id_code;
      entry.profile = units[i].profile;
      auto device = MakeSerialDevice(entry, profiles, now, error);
      if (!device) return nullptr;
      bus->AddTcpUnit(std::move(device));
    }
  }
  for (const FaultSpec& fault : options.faults) bus->AddFault(fault);
  return bus;
}

}  // namespace sim
