// What happened to one request, in words for a failure message: "no answer
// within the time-out", "exception 2 (Illegal data address)", ...
#pragma once

#include <string>

#include "modbus/rtu_exchange.h"

namespace modbus {

std::string ExchangeResultText(const ExchangeOutcome& outcome);

}  // namespace modbus
