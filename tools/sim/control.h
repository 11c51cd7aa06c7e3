// Control commands read from standard input that act on the bus (faults,
// register peeks and pokes, line settings, counters).
#pragma once

#include <string>
#include <vector>

#include "tools/sim/bus.h"

namespace sim {

// Answers one command line already split into words; the answer is a single
// line without the newline ("ok", "value 12345", "error ..."). Commands that
// act on the process (unplug, replug, quit) are not handled here.
std::string HandleBusCommand(Bus& bus, const std::vector<std::string>& words,
                             Clock::time_point now);

// Lower-case name of a motor state ("stopped", "starting", ...).
const char* MotorStateName(MotorState state);

}  // namespace sim
