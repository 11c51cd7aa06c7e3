// A Modbus TCP peer on 127.0.0.1 for tests, whose replies can be made wrong
// in the ways gateways get them wrong. Every register of unit U at address A
// holds ValueAt(U, A) until written, so a value taken from the wrong reply
// shows. Serves one connection at a time on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace modbus::testing {

enum class GatewayFault {
  kNone,
  kOtherUnit,      // the next unit's reply: its unit id and its values
  kProtocolId,     // protocol id 1
  kLengthField,    // the length field one too high
  kStaleFirst,     // the previous reply again, then the right one
  kStaleOnly,      // the previous reply again, and nothing else
  kTrickle,        // one byte every kTrickleGapMs
  kException,      // exception 02 (illegal data address)
  kOtherFunction,  // the reply's function code one higher
  kPduMismatch,    // a read's byte count, or a write's echoed address, one off
  kSplit,          // the reply in two parts kSplitGapMs apart
};

class ScriptedGateway {
 public:
  static constexpr int kTrickleGapMs = 80;
  static constexpr int kSplitGapMs = 30;

  ScriptedGateway();
  ~ScriptedGateway();
  ScriptedGateway(const ScriptedGateway&) = delete;
  ScriptedGateway& operator=(const ScriptedGateway&) = delete;

  int port() const { return port_; }
  void SetFault(GatewayFault fault) { fault_ = fault; }
  // The transaction ids of the requests received, in order.
  std::vector<uint16_t> TransactionIds();
  static uint16_t ValueAt(int unit, int address) {
    return static_cast<uint16_t>(unit * 1000 + address);
  }

 private:
  using Bytes = std::vector<uint8_t>;
  void Serve();
  void ServeConnection(int fd);
  // Answers the whole request at the start of |pending|, if one is there.
  bool AnswerOne(int fd, Bytes* pending);
  Bytes ReplyFor(uint16_t transaction_id, int unit, const Bytes& pdu);
  // Writes |bytes| in pieces of |piece| bytes, |gap_ms| apart; false when
  // stopped or the client is gone.
  bool Send(int fd, const Bytes& bytes, size_t piece, int gap_ms);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<GatewayFault> fault_{GatewayFault::kNone};
  std::mutex mutex_;
  std::vector<uint16_t> transaction_ids_;            // under |mutex_|
  std::map<std::pair<int, int>, uint16_t> written_;  // on the serving thread
  Bytes last_reply_;                                 // on the serving thread
  std::thread thread_;
};

}  // namespace modbus::testing
