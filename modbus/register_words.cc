/*
 * Converts between numbers and 16-bit registers by way of one layout, least significant word
 * first, which is reversed only when the word order is 1. Floats travel as their raw 32 bits.
 */
#include "modbus/register_words.h"

#include <algorithm>
#include <cstring>

namespace modbus {

namespace {

constexpr int kMostSignificantFirst = 1;

// Least significant word first, whatever the bus order.
std::vector<uint16_t> ToLsbFirst(const uint16_t* words, int count, int word_order) {
  std::vector<uint16_t> lsb_first(words, words + count);
  if (word_order == kMostSignificantFirst) std::reverse(lsb_first.begin(), lsb_first.end());
  return lsb_first;
}

}  // namespace

uint32_t WordsToUnsigned(const uint16_t* words, int count, int word_order) {
  if (count == 1) return words[0];
  if (count != 2 && count != 4) return 0;
  // With order 1, registers {1, 2} become {2, 1}, giving 2 + (1 << 16) = 65538; any other order
  // gives 131073.
  std::vector<uint16_t> lsb_first = ToLsbFirst(words, count, word_order);
  // Four registers: only the low half of the 64-bit value fits the result.
  return static_cast<uint32_t>(lsb_first[0]) | (static_cast<uint32_t>(lsb_first[1]) << 16);
}

std::vector<uint16_t> ValueToWords(int value, int count, int word_order) {
  if (count != 1 && count != 2 && count != 4) return {};
  // Sign extension fills the upper words: -2 over four registers is 0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF
  // before any reversal.
  uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(value));
  std::vector<uint16_t> words;
  for (int i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>(wide >> (16 * i)));
  if (word_order == kMostSignificantFirst) std::reverse(words.begin(), words.end());
  return words;
}

float WordsToFloat(const uint16_t* words, int word_order) {
  uint32_t bits = WordsToUnsigned(words, 2, word_order);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void FloatToWords(float value, int word_order, uint16_t* words) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // 1.0f has the bits 0x3F800000, so the words start as 0x0000, 0x3F80 and order 1 swaps them.
  words[0] = static_cast<uint16_t>(bits);
  words[1] = static_cast<uint16_t>(bits >> 16);
  if (word_order == kMostSignificantFirst) std::swap(words[0], words[1]);
}

int WordOrderFromText(const std::string& text) { return text == "MSW" ? 1 : 2; }

}  // namespace modbus
