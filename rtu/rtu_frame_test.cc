// The CRC and the frame against published vectors: the read request of the
// serial-line guide, the worked examples of the protocol's reference and the
// CRC's catalogue check value; then a frame broken in each possible way.
#include "rtu/rtu_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace rtu {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, out.empty() ? "%02X" : " %02X", b);
    out += byte;
  }
  return out;
}

TEST(RtuFrame, CrcAndFrameMatchPublishedVectors) {
  struct Case {
    uint8_t address;
    std::vector<uint8_t> pdu;
    const char* frame;
  } cases[] = {
      {0x01, {0x03, 0x00, 0x00, 0x00, 0x0A}, "01 03 00 00 00 0A C5 CD"},
      {0x11, {0x03, 0x00, 0x6B, 0x00, 0x03}, "11 03 00 6B 00 03 76 87"},
      {0x01, {0x04, 0x00, 0x00, 0x00, 0x01}, "01 04 00 00 00 01 31 CA"},
      {0x01, {0x06, 0x00, 0x01, 0x00, 0x03}, "01 06 00 01 00 03 98 0B"},
      {0x0A, {0x81, 0x02}, "0A 81 02 B0 53"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> frame = Frame(c.address, c.pdu);
    EXPECT_EQ(Hex(frame), c.frame);
    EXPECT_TRUE(CrcValid(frame)) << c.frame;
  }
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x4B37);
  EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
}

TEST(RtuFrame, AFrameWithAnyByteChangedOrCutShortFailsItsCheck) {
  const std::vector<uint8_t> good = Frame(0x11, {0x03, 0x00, 0x6B, 0x00, 0x03});
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80}) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= flip;
      EXPECT_FALSE(CrcValid(bad)) << "byte " << i << " flipped by " << int(flip);
    }
  }
  std::vector<uint8_t> swapped = good;
  std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
  EXPECT_FALSE(CrcValid(swapped)) << "CRC high byte first";
  EXPECT_FALSE(CrcValid(std::vector<uint8_t>(good.begin(), good.end() - 1)));
  // Too short to hold an address, a function code and a CRC, whatever the bytes.
  const std::vector<uint8_t> three = Frame(0x01, {});
  EXPECT_EQ(three.size(), 3u);
  EXPECT_FALSE(CrcValid(three));
  EXPECT_FALSE(CrcValid(nullptr, 0));
}

}  // namespace
}  // namespace rtu
