// The device commands of the Modbus handler that act on found devices:
// reading values, applying settings, reset, motor, access level, serial
// ports and saved connections. Each runs to completion on the calling
// thread (the UI thread or a worker) and answers exactly once through
// |callback|. |stop| is set when the owning handler goes away: a command then
// sends no further bus request and no answer.
//
// Every argument is checked as a whole before the first bus request; a
// malformed one is answered with Failure(1, "Invalid <command> argument: ...")
// naming what is wrong (code 0 for CheckPermissionLevel), and nothing is sent.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "engine/message_router.h"
#include "modbus/device_session.h"

namespace query { class ConnectionDatabase; }

namespace modbus {

struct AccessCodes {
  int sales = 6047;
  int engineering = 9374;
};

void DeviceReadValues(DeviceSession& session, const std::string& argument,
                      engine::QueryCallback& callback);
void DeviceReadValuesSafe(DeviceSession& session, const std::string& argument,
                          engine::QueryCallback& callback, std::stop_token stop);
void DeviceReadMultipleValues(DeviceSession& session, const std::string& argument,
                              engine::QueryCallback& callback, std::stop_token stop);
void DeviceApplySettings(DeviceSession& session, const std::string& argument,
                         engine::QueryCallback& callback, std::stop_token stop);
void DeviceDoReset(DeviceSession& session, const std::string& argument,
                   engine::QueryCallback& callback, std::stop_token stop);
void DeviceStartMotor(DeviceSession& session, const std::string& argument,
                      engine::QueryCallback& callback);
void DeviceMotorCancel(DeviceSession& session, const std::string& argument,
                       engine::QueryCallback& callback);
void CheckPermissionLevel(const AccessCodes& codes, const std::string& argument,
                          engine::QueryCallback& callback);
// Answers the serial ports found under |sys_class_tty| (tests pass a fake
// tree) as a JSON list of names.
void GetSerialPorts(engine::QueryCallback& callback, std::stop_token stop,
                    const std::string& sys_class_tty = "/sys/class/tty");
// ["name",...] with every name escaped as a JSON string; "[]" when none.
std::string SerialPortsJson(const std::vector<std::string>& names);
void SaveConnectionInfo(DeviceSession& session, query::ConnectionDatabase* database,
                        const std::string& argument, engine::QueryCallback& callback);

}  // namespace modbus
