// The count-or-errno form of an exchange's outcome, for the reads and writes
// that still answer as the bus library does (number of registers moved, or
// -1 with errno) and for the communication log, which names outcomes from
// that errno.
#pragma once

#include "modbus/rtu_exchange.h"

namespace modbus {

// |count| when the reply was proven, else -1 with errno set to the bus
// library's code for what happened.
int MovedCountOrErrno(const ExchangeOutcome& outcome, int count);

}  // namespace modbus
