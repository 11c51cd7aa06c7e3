// Conversion between a register's raw value and its 16-bit words, by format,
// length and word order.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sim/profile.h"

namespace sim {

// Words of |raw| in register order (lowest register first). Integers are
// rounded and truncated to the register width (two's complement for INT);
// FLOAT is the IEEE-754 single pattern.
std::vector<uint16_t> EncodeValue(const RegisterDef& def, double raw);

// Raw value of |words| (def.length words in register order).
double DecodeValue(const RegisterDef& def, const std::vector<uint16_t>& words);

}  // namespace sim
