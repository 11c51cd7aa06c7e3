// RTU framing: CRC, frame building and request-length rules used to cut the
// byte stream of a serial line into frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Modbus CRC-16 (polynomial 0xA001, initial 0xFFFF) over |size| bytes.
uint16_t Crc16(const uint8_t* data, size_t size);

// Address byte + PDU + CRC (low byte first).
std::vector<uint8_t> BuildRtuFrame(uint8_t address, const std::vector<uint8_t>& pdu);

// Length of the request frame at the start of |buffer|, judged by its function
// code: > 0 the full length, 0 more bytes are needed to tell, -1 the function
// code has no known length (the frame ends at the next line silence).
int ExpectedRequestLength(const uint8_t* buffer, size_t size);

// True when |frame| (address + PDU + CRC) is at least 4 bytes and its CRC matches.
bool RtuCrcValid(const std::vector<uint8_t>& frame);

}  // namespace sim
