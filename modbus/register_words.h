// How values wider than one 16-bit register are laid out on the bus. Word
// order 1 puts the most significant word at the lowest register; any other
// order puts the least significant word there. All byte and word order is
// done here rather than by the Modbus library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modbus {

// Value of 1, 2 or 4 registers read from the bus, in register order. For 4
// registers the result is the low 32 bits of the 64-bit value.
uint32_t WordsToUnsigned(const uint16_t* words, int count, int word_order);

// Registers to write for |value| over |count| (1, 2 or 4) registers, in
// register order. 4 registers carry |value| sign-extended to 64 bits; a
// single register carries its low 16 bits. Other counts give no registers.
std::vector<uint16_t> ValueToWords(int value, int count, int word_order);

// A 32-bit IEEE float over two registers.
float WordsToFloat(const uint16_t* words, int word_order);
void FloatToWords(float value, int word_order, uint16_t* words);

// "MSW" (most significant word at the lowest register) maps to 1, every
// other text to 2.
int WordOrderFromText(const std::string& text);

}  // namespace modbus
