// The bytes of one Modbus request and its reply as they travel on the line:
// the PDU of functions 03, 04, 06 and 16, wrapped as an RTU frame (slave,
// PDU, CRC low byte first) or a TCP frame (MBAP header, PDU). libmodbus sends
// and parses frames without showing them, so the communication log rebuilds
// them from the request's fields and the words the library returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modbus {

using Bytes = std::vector<uint8_t>;

// What one request asked: function 3, 4 (|count| registers read), 6 (one
// register, |words|[0]) or 16 (|words| written).
struct FrameRequest {
  int slave = 0;
  int function = 0;
  int address = 0;
  int count = 0;
  const uint16_t* words = nullptr;  // 6 and 16: the words sent
};

// Request PDU (function code and data).
Bytes RequestPdu(const FrameRequest& request);
// PDU of the normal reply; |read_words| holds the registers a read returned.
Bytes ReplyPdu(const FrameRequest& request, const uint16_t* read_words);
// PDU of an exception reply.
Bytes ExceptionPdu(int function, int exception_code);

// Slave address, PDU, CRC (low byte first): rtu::Frame for the log's types.
Bytes RtuFrame(int slave, const Bytes& pdu);
// MBAP header (transaction id, protocol 0, length, unit) and PDU.
Bytes TcpFrame(uint16_t transaction_id, int unit, const Bytes& pdu);

}  // namespace modbus
