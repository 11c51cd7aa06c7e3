// DeviceSession::RegisterToolRequest: the register tool's raw requests, kept
// apart from the session's own request path.
#include <modbus/modbus.h>

#include <cerrno>

#include "modbus/device_session.h"
#include "modbus/traffic_recorder.h"

namespace modbus {

int DeviceSession::RegisterToolRequest(int slave, int function, int reg, int count, uint16_t* words,
                                       int* error_number) {
  if (function != 3 && function != 4 && function != 6 && function != 16) {
    *error_number = EINVAL;
    return -1;
  }
  Lock lock(*this);
  if (!IsConnectedLocked() || WorkerStopRequested()) return -2;
  if (!SelectSlave(slave)) {
    *error_number = errno;
    return -1;
  }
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
  *error_number = errno;
  NoteReply(result);  // a failed reply makes the next request wait out a late one
  probe.Finish(result, words);
  return result;
}

}  // namespace modbus
