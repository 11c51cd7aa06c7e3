// DeviceSession::RegisterToolRequest: the register tool's raw requests, kept
// apart from the session's own request path.
#include <modbus/modbus.h>

#include <cerrno>
#include <string>

#include "modbus/device_session.h"
#include "modbus/traffic_log.h"
#include "modbus/traffic_recorder.h"

namespace modbus {

namespace {

// Why a request to |slave| failed with |error_number|, as the register tool
// shows it.
Result<int> ToolRequestFailed(int slave, int error_number) {
  const std::string name = std::to_string(slave);
  std::string text;
  if (error_number > MODBUS_ENOBASE && error_number < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX) {
    const int code = error_number - MODBUS_ENOBASE;
    text = "Slave " + name + " refused the request with exception " + std::to_string(code) + " (" +
           ExceptionName(code) + ")";
  } else if (error_number == ETIMEDOUT) {
    text = "Slave " + name + " did not answer within the time-out";
  } else {
    text = "The request to slave " + name + " failed: " + modbus_strerror(error_number);
  }
  return Result<int>::Failed(query::kConnectionFailure, std::move(text));
}

}  // namespace

Result<int> DeviceSession::RegisterToolRequest(int slave, int function, int reg, int count,
                                               uint16_t* words) {
  if (function != 3 && function != 4 && function != 6 && function != 16) {
    return ToolRequestFailed(slave, EINVAL);
  }
  Lock lock(*this);
  if (!IsConnectedLocked() || WorkerStopRequested()) {
    return Result<int>::Failed(query::kHandlerState, "No connection is open");
  }
  if (!SelectSlave(slave)) return ToolRequestFailed(slave, errno);
  TrafficProbe probe(traffic_.get(), context_, {slave, function, reg, count, words});
  int result = -1;
  switch (function) {
    case 3:
      result = modbus_read_registers(context_, reg, count, words);
      break;
    case 4:
      result = modbus_read_input_registers(context_, reg, count, words);
      break;
    case 6:
      result = modbus_write_register(context_, reg, words[0]);
      break;
    case 16:
      result = modbus_write_registers(context_, reg, count, words);
      break;
  }
  const int error_number = errno;
  NoteReply(result);  // a failed reply makes the next request wait out a late one
  probe.Finish(result, words);
  if (result < 0) return ToolRequestFailed(slave, error_number);
  return Result<int>::Of(result);
}

}  // namespace modbus
