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
#include "modbus/traffic_log.h"

typedef struct _modbus modbus_t;

namespace modbus {

// What libmodbus's result and errno of one request say happened.
// |bytes_arrived|: the line received something during the request (a
// time-out then means a reply cut short rather than silence).
struct Classified {
  TrafficOutcome outcome = TrafficOutcome::kOk;
  int exception_code = 0;
};
Classified ClassifyResult(int result, int error_number, bool bytes_arrived);

// A count that grows with every byte a request's reply brings: the bytes a
// TCP socket has received, or those the calling thread has read (serial).
// -1 where the system cannot tell. Reading the thread's count is itself a
// read: |including_this_call| says whether the result counts it.
int64_t ReceivedByteCount(int descriptor, bool tcp, bool including_this_call);

class TrafficRecorder {
 public:
  explicit TrafficRecorder(std::shared_ptr<TrafficLog> log);

  // A new libmodbus context: TCP numbering starts again.
  void RtuLineOpened(const std::string& port, int baud, char parity, int data_bits, int stop_bits);
  void TcpLineOpened(const std::string& address, int tcp_port);
  // The session opened the TCP connection again after the gateway closed it;
  // the next record's line says so. Transaction ids go on counting.
  void TcpReconnected() { reconnect_noted_ = true; }
  // The TCP request about to be recorded went out with |transaction_id|;
  // |cut_short|: part of its reply came (frames of other transactions,
  // dropped, do not count). Without this the recorder counts one above the
  // last request itself and asks the socket whether bytes came.
  void TcpTransactionSent(uint16_t transaction_id, bool cut_short) {
    sent_tcp_ = SentTcp{true, transaction_id, cut_short};
  }

  using Clock = std::chrono::steady_clock;
  struct Started {
    Clock::time_point time;
    int64_t received = -1;
  };
  Started Begin(modbus_t* context) const;
  // Records one request whose libmodbus call returned |result| with
  // |error_number|; |read_words| holds what a successful read returned.
  void Finish(const Started& started, modbus_t* context, const FrameRequest& request, int result,
              int error_number, const uint16_t* read_words);

  TrafficLog& log() { return *log_; }

 private:
  std::shared_ptr<TrafficLog> log_;
  std::shared_ptr<const std::string> line_ = std::make_shared<const std::string>();
  bool tcp_ = false;
  bool reconnect_noted_ = false;
  uint16_t transaction_id_ = 0;  // of the last TCP request sent
  struct SentTcp {
    bool told = false;
    uint16_t transaction_id = 0;
    bool cut_short = false;
  };
  SentTcp sent_tcp_;  // told for the next record
};

// One request at a call site: created just before the libmodbus call,
// Finish() right after it, before anything else can touch errno. Does
// nothing without a recorder.
class TrafficProbe {
 public:
  TrafficProbe(TrafficRecorder* recorder, modbus_t* context, FrameRequest request)
      : recorder_(recorder), context_(context), request_(request) {
    if (recorder_) started_ = recorder_->Begin(context_);
  }
  void Finish(int result, const uint16_t* read_words = nullptr);

 private:
  TrafficRecorder* recorder_;
  modbus_t* context_;
  FrameRequest request_;
  TrafficRecorder::Started started_;
};

}  // namespace modbus
