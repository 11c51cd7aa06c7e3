/*
 * Encodes Modbus requests, normal replies and exception replies from a request's fields. The PDU
 * functions do the encoding, and RtuFrame and TcpFrame wrap a finished PDU for the line. A
 * request's words must hold at least count entries or be null, which is written as zeros.
 */
#include "modbus/frame_bytes.h"

#include "rtu/rtu_frame.h"

namespace modbus {
namespace {

void PutWord(Bytes* out, int value) {
  // High byte first, as Modbus orders its words: 107 becomes 00 6B.
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out->push_back(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

Bytes RequestPdu(const FrameRequest& request) {
  Bytes pdu{static_cast<uint8_t>(request.function)};
  PutWord(&pdu, request.address);
  switch (request.function) {
    case 6:
      PutWord(&pdu, request.words ? request.words[0] : 0);
      break;
    case 16:
      PutWord(&pdu, request.count);
      pdu.push_back(static_cast<uint8_t>(request.count * 2));
      for (int i = 0; i < request.count; ++i) PutWord(&pdu, request.words ? request.words[i] : 0);
      break;
    default:  // 3 and 4
      PutWord(&pdu, request.count);
      break;
  }
  return pdu;
}

Bytes ReplyPdu(const FrameRequest& request, const uint16_t* read_words) {
  switch (request.function) {
    case 6:
    case 16: {
      // Both echo the request's first fields: address and value, or address and count.
      Bytes pdu = RequestPdu(request);
      // One function byte, two of address and two of value or count; for function 16 this cuts off
      // the byte count and the data.
      pdu.resize(5);
      return pdu;
    }
    default: {
      Bytes pdu{static_cast<uint8_t>(request.function), static_cast<uint8_t>(request.count * 2)};
      for (int i = 0; i < request.count; ++i) PutWord(&pdu, read_words ? read_words[i] : 0);
      return pdu;
    }
  }
}

Bytes ExceptionPdu(int function, int exception_code) {
  return {static_cast<uint8_t>(function | 0x80), static_cast<uint8_t>(exception_code)};
}

Bytes RtuFrame(int slave, const Bytes& pdu) { return rtu::Frame(static_cast<uint8_t>(slave), pdu); }

Bytes TcpFrame(uint16_t transaction_id, int unit, const Bytes& pdu) {
  Bytes frame;
  frame.reserve(pdu.size() + 7);
  PutWord(&frame, transaction_id);
  PutWord(&frame, 0);
  // The length counts the unit byte too: a 5-byte PDU gives 6.
  PutWord(&frame, static_cast<int>(pdu.size()) + 1);
  frame.push_back(static_cast<uint8_t>(unit));
  frame.insert(frame.end(), pdu.begin(), pdu.end());
  return frame;
}

}  // namespace modbus
