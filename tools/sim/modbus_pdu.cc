/*
 * Decodes a request PDU, checks its shape, runs it on a SimDevice and encodes the reply. ServePdu
 * picks the handler by function code; each handler checks length and count before touching the
 * device, then turns a nonzero ExceptionCode from the device into an exception reply. RequestRange
 * reads the same address fields without running anything.
 */
#include "tools/sim/modbus_pdu.h"

namespace sim {

namespace {

// Big-endian: bytes 0x12 0x34 give 0x1234. There is no bounds check, so the caller must know that
// |at| + 1 is inside the PDU.
int Word(const std::vector<uint8_t>& pdu, size_t at) { return (pdu[at] << 8) | pdu[at + 1]; }

void PushWord(std::vector<uint8_t>* pdu, int value) {
  pdu->push_back(static_cast<uint8_t>(value >> 8));
  pdu->push_back(static_cast<uint8_t>(value));
}

std::vector<uint8_t> ServeRead(SimDevice& device, const std::vector<uint8_t>& request,
                               Clock::time_point now) {
  uint8_t function = request[0];
  int start = Word(request, 1), count = Word(request, 3);
  // 125 registers make 250 data bytes, which still fit the one-byte count in the reply.
  if (request.size() != 5 || count < 1 || count > 125)
    return ExceptionPdu(function, kIllegalDataValue);
  // The last register may be 65535: start 65535 with count 1 passes, with count 2 it is refused.
  if (start + count > 0x10000) return ExceptionPdu(function, kIllegalDataAddress);
  std::vector<uint16_t> words;
  if (ExceptionCode code = device.ReadRegisters(start, count, now, &words))
    return ExceptionPdu(function, code);
  // The byte count comes from |count| but the data from |words|, so ReadRegisters has to deliver
  // exactly |count| words. Two registers give a byte count of 4 and a reply of 6 bytes.
  std::vector<uint8_t> reply = {function, static_cast<uint8_t>(2 * count)};
  for (uint16_t word : words) PushWord(&reply, word);
  return reply;
}

std::vector<uint8_t> ServeWriteSingle(SimDevice& device, const std::vector<uint8_t>& request,
                                      Clock::time_point now) {
  if (request.size() != 5) return ExceptionPdu(request[0], kIllegalDataValue);
  uint16_t word = static_cast<uint16_t>(Word(request, 3));
  if (ExceptionCode code = device.WriteRegisters(Word(request, 1), {word}, now))
    return ExceptionPdu(request[0], code);
  return request;  // the reply echoes the request
}

std::vector<uint8_t> ServeWriteMultiple(SimDevice& device, const std::vector<uint8_t>& request,
                                        Clock::time_point now) {
  uint8_t function = request[0];
  if (request.size() < 6) return ExceptionPdu(function, kIllegalDataValue);
  int start = Word(request, 1), count = Word(request, 3), bytes = request[5];
  // The count, the byte count and the real length must all agree: 2 registers need a byte count of
  // 4 and a PDU of 11 bytes. Checking this first keeps the Word calls below in bounds.
  if (count < 1 || count > 123 || bytes != 2 * count ||
      request.size() != static_cast<size_t>(6 + bytes))
    return ExceptionPdu(function, kIllegalDataValue);
  if (start + count > 0x10000) return ExceptionPdu(function, kIllegalDataAddress);
  std::vector<uint16_t> words;
  for (int i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>(Word(request, 6 + 2 * i)));
  if (ExceptionCode code = device.WriteRegisters(start, words, now))
    return ExceptionPdu(function, code);
  // The reply is the request's head only: function, start and count, without the byte count and
  // data.
  return std::vector<uint8_t>(request.begin(), request.begin() + 5);
}

}  // namespace

std::vector<uint8_t> ExceptionPdu(uint8_t function, uint8_t code) {
  // Setting the top bit marks the failure while keeping the function recognisable: 0x03 becomes
  // 0x83.
  return {static_cast<uint8_t>(function | 0x80), code};
}

std::vector<uint8_t> ServePdu(SimDevice& device, const std::vector<uint8_t>& request,
                              Clock::time_point now) {
  if (request.empty()) return ExceptionPdu(0, kIllegalFunction);
  switch (request[0]) {
    case 0x03:
    case 0x04:
      // ServeRead decodes start and count before it checks the exact length, so shorter requests
      // have to be stopped here.
      if (request.size() < 5) return ExceptionPdu(request[0], kIllegalDataValue);
      return ServeRead(device, request, now);
    case 0x06:
      return ServeWriteSingle(device, request, now);
    case 0x10:
      return ServeWriteMultiple(device, request, now);
    default:
      return ExceptionPdu(request[0], kIllegalFunction);
  }
}

bool RequestRange(const std::vector<uint8_t>& request, int* start, int* count) {
  // Five bytes cover the function and two words. On false the outputs are left untouched; on true
  // the count is as sent, not checked, and may be 0.
  if (request.size() < 5) return false;
  switch (request[0]) {
    case 0x03:
    case 0x04:
    case 0x10:
      *start = Word(request, 1);
      *count = Word(request, 3);
      return true;
    case 0x06:
      *start = Word(request, 1);
      *count = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace sim
