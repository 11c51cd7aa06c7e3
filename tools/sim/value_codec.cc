/*
 * Converts between a register's numeric value and its 16-bit words. Both directions work on words
 * with the least significant first, and ToRegisterOrder, being its own inverse, serves to enter
 * and to leave that order.
 */
#include "tools/sim/value_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sim {

namespace {

// Words least significant first -> register order.
std::vector<uint16_t> ToRegisterOrder(std::vector<uint16_t> words, bool msw_first) {
  if (msw_first) std::reverse(words.begin(), words.end());
  return words;
}

}  // namespace

std::vector<uint16_t> EncodeValue(const RegisterDef& def, double raw) {
  std::vector<uint16_t> words;
  if (def.format == ValueFormat::kFloat) {
    // 1.0 is 0x3F800000, giving {0x0000, 0x3F80}, or {0x3F80, 0x0000} with msw_first.
    uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(raw));
    words = {static_cast<uint16_t>(bits & 0xFFFF), static_cast<uint16_t>(bits >> 16)};
  } else {
    // Going through int64_t keeps the two's complement bits: -2 in one word is 0xFFFE.
    auto value = static_cast<uint64_t>(static_cast<int64_t>(std::llround(raw)));
    for (int i = 0; i < def.length; ++i) words.push_back(static_cast<uint16_t>(value >> (16 * i)));
  }
  return ToRegisterOrder(std::move(words), def.msw_first);
}

double DecodeValue(const RegisterDef& def, const std::vector<uint16_t>& words) {
  std::vector<uint16_t> low_first = ToRegisterOrder(words, def.msw_first);
  uint64_t value = 0;
  for (size_t i = 0; i < low_first.size() && i < 4; ++i)
    value |= static_cast<uint64_t>(low_first[i]) << (16 * i);
  if (def.format == ValueFormat::kFloat) return std::bit_cast<float>(static_cast<uint32_t>(value));
  if (def.format == ValueFormat::kUint) return static_cast<double>(value);
  int bits = 16 * def.length;
  // One word 0xFFFE has bit 15 set, so the bits above it are filled and the result is -2. Four
  // words need no filling, and a shift by 64 would be undefined.
  if (bits < 64 && (value >> (bits - 1)) & 1) value |= ~uint64_t{0} << bits;  // sign-extend
  return static_cast<double>(static_cast<int64_t>(value));
}

}  // namespace sim
