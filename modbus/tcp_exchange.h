// One Modbus TCP request and its reply on the connected socket, read by us
// rather than by the bus library, so that a value is only reported when its
// reply is shown to answer its request.
//
// Request: MBAP header (transaction id one above the last request's, from 1
// on a new connection and wrapping past 0xFFFF to 0; protocol id 0; length;
// unit id) and the PDU.
//
// Reply, checked in this order:
// - protocol id 0 and a length field a frame can have (2..254): otherwise
//   the bytes are no Modbus TCP frame and the reply is refused;
// - the transaction id: a frame with any other id answers an earlier request
//   (a late reply, or a gateway sending its previous reply again before the
//   new one) and is dropped; reading goes on for ours;
// - the unit id: ours with another unit's id is refused, never taken;
// - the function (ours, or ours with 0x80 for an exception), then the length
//   field against what that reply must carry, then the PDU: a read's byte
//   count, a write's echoed address and value or count.
// A refused reply ends the exchange as kUnproven; Problem() names what was
// wrong. A request no frame can carry is not sent (kUnproven).
//
// Timing: one deadline, the response time-out from the moment the request
// was sent, bounds the whole reply, however its bytes trickle in. By then
// nothing (or only dropped frames) is kTimeout; part of a frame, kCutShort.
// The peer closing the connection, or the socket failing, is kLineError.
//
// Thread rule: one thread at a time (the session calls it under its lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "modbus/frame_bytes.h"
#include "modbus/rtu_exchange.h"

namespace modbus {

class TcpExchange {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TcpExchange(int timeout_ms) : timeout_(std::chrono::milliseconds(timeout_ms)) {}

  // Sends |request| on the connected socket |fd| and waits for its reply.
  // kOk and kException carry the whole reply (header and PDU).
  ExchangeOutcome Exchange(int fd, const FrameRequest& request);
  // The transaction id of the last request sent.
  uint16_t LastTransactionId() const { return transaction_id_; }
  // Why the last exchange refused a reply (empty when it refused none).
  const std::string& Problem() const { return problem_; }

 private:
  enum class Step { kNeedMore, kDropped, kDone };
  // Looks at the first frame in |buffer_|: drops a frame of another
  // transaction, or settles |outcome|.
  Step TakeFrame(const FrameRequest& request, ExchangeOutcome* outcome);
  ExchangeOutcome Refuse(std::string problem);
  // Reads what arrives until |deadline|; false when the connection failed.
  bool ReadSome(int fd, Clock::time_point deadline);

  Clock::duration timeout_;
  uint16_t transaction_id_ = 0;
  Bytes buffer_;  // what arrived during this exchange and is not yet dropped
  std::string problem_;
};

// The words a read's reply (header and PDU) carries, for |count| registers.
void TcpReplyWords(const Bytes& reply, int count, uint16_t* words);

}  // namespace modbus
