// The session's side of the communication log: knows the open line (its
// text, RTU or TCP, the TCP transaction id of the request) and turns one
// finished request into a TrafficRecord. The session calls it under
// its lock, so requests are recorded in the order they went out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "modbus/frame_bytes.h"
#include "modbus/rtu_exchange.h"
#include "modbus/traffic_log.h"

namespace modbus {

// What an exchange's result is called in the log.
TrafficOutcome TrafficOutcomeOf(ExchangeResult result);

class TrafficRecorder {
 public:
  explicit TrafficRecorder(std::shared_ptr<TrafficLog> log);

  // A line was opened: the records name it.
  void RtuLineOpened(const std::string& port, int baud, char parity, int data_bits, int stop_bits);
  void TcpLineOpened(const std::string& address, int tcp_port);
  // The session opened the TCP connection again after the gateway closed it;
  // the next record's line says so. Transaction ids go on counting.
  void TcpReconnected() { reconnect_noted_ = true; }
  using Clock = std::chrono::steady_clock;
  // Records one request that began at |started| and ended with |outcome|
  // (its reply frame as it came, where one did); |read_words| holds what a
  // proven read returned, |tcp_transaction_id| the id a TCP request went out
  // with, |error_number| the port's errno when the line failed; |probe|
  // whether the request was the program's own identification.
  void Record(Clock::time_point started, const FrameRequest& request,
              const ExchangeOutcome& outcome, const uint16_t* read_words,
              uint16_t tcp_transaction_id, int error_number, bool probe = false);

  TrafficLog& log() { return *log_; }

 private:
  std::shared_ptr<TrafficLog> log_;
  std::shared_ptr<const std::string> line_ = std::make_shared<const std::string>();
  bool tcp_ = false;
  bool reconnect_noted_ = false;
};

}  // namespace modbus
