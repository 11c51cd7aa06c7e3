// DeviceSession::RegisterToolRequest: the register tool's raw requests. They
// pass the same door as every other request (Request), so the reply proof,
// the settling after a failure and direction control apply to them too.
#include <cerrno>
#include <string>

#include "modbus/device_session.h"
#include "modbus/exchange_text.h"
#include "modbus/traffic_log.h"

namespace modbus {

namespace {

// Why a request to |slave| failed, as the register tool shows it.
Result<int> ToolRequestFailed(int slave, const ExchangeOutcome& outcome) {
  const std::string name = std::to_string(slave);
  std::string text;
  if (outcome.result == ExchangeResult::kException) {
    const int code = outcome.exception_code;
    text = "Slave " + name + " refused the request with exception " + std::to_string(code) + " (" +
           ExceptionName(code) + ")";
  } else if (outcome.result == ExchangeResult::kTimeout) {
    text = "Slave " + name + " did not answer within the time-out";
  } else {
    text = "The request to slave " + name + " failed: " + ExchangeResultText(outcome);
  }
  return Result<int>::Failed(query::kConnectionFailure, std::move(text));
}

bool ToolFunction(int function) {
  return function == 3 || function == 4 || function == 6 || function == 16;
}

}  // namespace

Result<int> DeviceSession::RegisterToolRequest(int slave, int function, int reg, int count,
                                               uint16_t* words) {
  if (!ToolFunction(function)) {
    return Result<int>::Failed(query::kInvalidArgument,
                               "The register tool sends functions 3, 4, 6 and 16 only");
  }
  Lock lock(*this);
  if (!IsConnectedLocked() || WorkerStopRequested()) {
    return Result<int>::Failed(query::kHandlerState, "No connection is open");
  }
  if (!SelectSlave(slave)) {
    return Result<int>::Failed(query::kConnectionFailure,
                               "The request to slave " + std::to_string(slave) +
                                   " failed: the slave address is not valid");
  }
  if (WorkerStopRequested()) {
    return Result<int>::Failed(query::kHandlerState, "No connection is open");
  }
  const int moved = function == 6 ? 1 : count;
  ExchangeOutcome outcome = Request({slave, function, reg, moved, words}, words);
  if (outcome.result != ExchangeResult::kOk) return ToolRequestFailed(slave, outcome);
  return Result<int>::Of(moved);
}

}  // namespace modbus
