// The frames the communication log shows, against frames worked out by hand
// (the CRC bytes low first, as they go on the line).
#include "modbus/frame_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "modbus/traffic_json.h"

namespace modbus {
namespace {

// One request with its expected request and reply frames as hex text. The request's own word
// pointer stays null in the table and is filled in by the loop for writes.
struct FrameCase {
  const char* what;
  FrameRequest request;
  std::vector<uint16_t> words;  // read: the registers returned; write: the words sent
  const char* rtu_request;
  const char* rtu_reply;
};

TEST(FrameBytes, RtuRequestsAndRepliesOfEachFunction) {
  const FrameCase cases[] = {
      {"read holding",
       {17, 3, 107, 3},
       {0xAE41, 0x5652, 0x4340},
       "11 03 00 6B 00 03 76 87",
       "11 03 06 AE 41 56 52 43 40 49 AD"},
      {"read input", {17, 4, 8, 1}, {0x000A}, "11 04 00 08 00 01 B2 98", "11 04 02 00 0A F8 F4"},
      {"write one", {17, 6, 1, 1}, {0x0003}, "11 06 00 01 00 03 9A 9B", "11 06 00 01 00 03 9A 9B"},
      {"write several",
       {17, 16, 1, 2},
       {0x000A, 0x0102},
       "11 10 00 01 00 02 04 00 0A 01 02 C6 F0",
       "11 10 00 01 00 02 12 98"},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    FrameRequest request = c.request;
    bool write = request.function == 6 || request.function == 16;
    // The pointer refers to the vector inside the table, which outlives the loop; a read keeps
    // null and its words go to ReplyPdu instead.
    if (write) request.words = c.words.data();
    EXPECT_EQ(HexBytes(RtuFrame(request.slave, RequestPdu(request))), c.rtu_request);
    EXPECT_EQ(
        HexBytes(RtuFrame(request.slave, ReplyPdu(request, write ? nullptr : c.words.data()))),
        c.rtu_reply);
  }
}

TEST(FrameBytes, RtuExceptionReply) {
  // Function 1 comes back as 81, the high bit marking the exception.
  EXPECT_EQ(HexBytes(RtuFrame(10, ExceptionPdu(1, 2))), "0A 81 02 B0 53");
}

TEST(FrameBytes, TcpFramesCarryTheMbapHeaderAndNoCrc) {
  const uint16_t words[] = {0x1234, 0xABCD};
  FrameRequest write{1, 16, 768, 2, words};
  // Transaction 0x0102, protocol 0, length = unit + PDU, unit 1.
  EXPECT_EQ(HexBytes(TcpFrame(0x0102, 1, RequestPdu(write))),
            "01 02 00 00 00 0B 01 10 03 00 00 02 04 12 34 AB CD");
  // The reply stops after the count, so its PDU has 5 bytes and the length is 6, against 0B for
  // the request's 10.
  EXPECT_EQ(HexBytes(TcpFrame(0x0102, 1, ReplyPdu(write, nullptr))),
            "01 02 00 00 00 06 01 10 03 00 00 02");
  FrameRequest read{255, 4, 11, 1};
  EXPECT_EQ(HexBytes(TcpFrame(65535, 255, RequestPdu(read))),
            "FF FF 00 00 00 06 FF 04 00 0B 00 01");
  // Three bytes follow the length field: the unit, 84 for function 4, and code 11 as 0B.
  EXPECT_EQ(HexBytes(TcpFrame(7, 1, ExceptionPdu(4, 11))), "00 07 00 00 00 03 01 84 0B");
}

}  // namespace
}  // namespace modbus
