// The device commands of the Modbus handler that act on found devices:
// reading values, applying settings, reset, motor, access level, serial
// ports and saved connections. Each runs to completion on the calling
// thread (the UI thread or a worker) and returns its outcome for the query
// handler to answer. |stop| is set when the owning handler goes away: a
// command then sends no further bus request and has no outcome (nullopt).
//
// Every argument is checked as a whole before the first bus request; a
// malformed one fails with kInvalidArgument and "Invalid <command> argument:
// ..." naming what is wrong (kConnectionFailure for CheckPermissionLevel),
// and nothing is sent.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "modbus/connection_history.h"
#include "modbus/device_session.h"
#include "modbus/outcome.h"

namespace modbus {

struct AccessCodes {
  int sales = 6047;
  int engineering = 9374;
};

Outcome DeviceReadValues(DeviceSession& session, const std::string& argument);
std::optional<Outcome> DeviceReadValuesSafe(DeviceSession& session, const std::string& argument,
                                            std::stop_token stop);
std::optional<Outcome> DeviceReadMultipleValues(DeviceSession& session, const std::string& argument,
                                                std::stop_token stop);
std::optional<Outcome> DeviceApplySettings(DeviceSession& session, const std::string& argument,
                                           std::stop_token stop);
std::optional<Outcome> DeviceDoReset(DeviceSession& session, const std::string& argument,
                                     std::stop_token stop);
Outcome DeviceStartMotor(DeviceSession& session, const std::string& argument);
Outcome DeviceMotorCancel(DeviceSession& session, const std::string& argument);
// A code that is neither the sales nor the engineering one, or none at all,
// is "Uknown access code".
Outcome CheckPermissionLevel(const AccessCodes& codes, const std::string& argument);
// The serial ports found under |sys_class_tty| (tests pass a fake tree) as a
// JSON list of names.
std::optional<Outcome> GetSerialPorts(std::stop_token stop,
                                      const std::string& sys_class_tty = "/sys/class/tty");
// ["name",...] with every name escaped as a JSON string; "[]" when none.
std::string SerialPortsJson(const std::vector<std::string>& names);
// Saves the session's connection in |history| (none: the answer's id is
// empty) and answers it as JSON.
Outcome SaveConnectionInfo(DeviceSession& session, ConnectionHistory* history,
                           const std::string& argument);

}  // namespace modbus
