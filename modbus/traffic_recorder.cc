/*
 * Turns each finished exchange of the session into a TrafficRecord and adds it to the log. Opening
 * a line sets its description and whether frames are built for TCP or RTU, and Record uses both
 * for the requests that follow. The request bytes are built from the request's fields, while the
 * reply is taken from the exchange or, if that kept none, rebuilt.
 */
#include "modbus/traffic_recorder.h"

#include <modbus/modbus.h>

#include "modbus/traffic_json.h"

namespace modbus {
namespace {

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A request no frame can carry is refused before it reaches the line.
bool WithinLibraryLimits(const FrameRequest& request) {
  // Function 6 and others carry no count to check here, so they pass.
  switch (request.function) {
    case 3:
    case 4:
      return request.count >= 1 && request.count <= MODBUS_MAX_READ_REGISTERS;
    case 16:
      return request.count >= 1 && request.count <= MODBUS_MAX_WRITE_REGISTERS;
    default:
      return true;
  }
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// result. Results that break out of it become port errors.
TrafficOutcome TrafficOutcomeOf(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::kOk:
      return TrafficOutcome::kOk;
    case ExchangeResult::kException:
      return TrafficOutcome::kException;
    case ExchangeResult::kTimeout:
      return TrafficOutcome::kTimeout;
    case ExchangeResult::kBadReply:
      return TrafficOutcome::kBadCrc;
    case ExchangeResult::kCutShort:
      return TrafficOutcome::kTruncated;
    case ExchangeResult::kEcho:
      return TrafficOutcome::kMalformed;
    case ExchangeResult::kUnproven:
      return TrafficOutcome::kUnproven;
    case ExchangeResult::kLineError:
    case ExchangeResult::kNotSent:  // never recorded: nothing went out
      break;
  }
  return TrafficOutcome::kPortError;
}

TrafficRecorder::TrafficRecorder(std::shared_ptr<TrafficLog> log) : log_(std::move(log)) {}

void TrafficRecorder::RtuLineOpened(const std::string& port, int baud, char parity, int data_bits,
                                    int stop_bits) {
  // Each opening makes a new string, so records that share the former one keep the line they were
  // sent on. |parity| is appended as a character: 8, 'E' and 1 give "8E1".
  line_ = std::make_shared<const std::string>(
      "RTU " + ValidUtf8(port) + " " + std::to_string(baud) + " " + std::to_string(data_bits) +
      parity + std::to_string(stop_bits));
  tcp_ = false;
}

void TrafficRecorder::TcpLineOpened(const std::string& address, int tcp_port) {
  line_ = std::make_shared<const std::string>("TCP " + ValidUtf8(address) + ":" +
                                              std::to_string(tcp_port));
  tcp_ = true;
}

void TrafficRecorder::Record(Clock::time_point started, const FrameRequest& request,
                             const ExchangeOutcome& outcome, const uint16_t* read_words,
                             uint16_t tcp_transaction_id, int error_number, bool probe) {
  // Taken first, so that building the record does not count as round trip.
  const auto elapsed = Clock::now() - started;
  if (!WithinLibraryLimits(request)) return;
  TrafficRecord record;
  record.time_ms = WallClockMs();
  record.line = line_;
  // The note marks one record only, so it gets a string of its own and line_ stays as it was. A
  // request refused above does not use the note up.
  if (reconnect_noted_) {
    reconnect_noted_ = false;
    record.line = std::make_shared<const std::string>(
        *line_ + ", reconnected: the gateway had closed the idle connection");
  }
  record.slave = static_cast<uint8_t>(request.slave);
  record.function = static_cast<uint8_t>(request.function);
  record.address = static_cast<uint16_t>(request.address);
  record.count = static_cast<uint16_t>(request.count);
  // 32 bits of microseconds hold about 71 minutes.
  record.round_trip_us =
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  record.outcome = TrafficOutcomeOf(outcome.result);
  record.exception_code = static_cast<uint8_t>(outcome.exception_code);
  record.probe = probe;
  // Callers may pass an error number with any outcome; it is kept only where it explains a port
  // error.
  if (record.outcome == TrafficOutcome::kPortError) record.error_number = error_number;

  const Bytes request_pdu = RequestPdu(request);
  // The id matters for TCP alone: 0x1234 puts 0x12 and 0x34 at the front of the frame.
  record.request = tcp_ ? TcpFrame(tcp_transaction_id, request.slave, request_pdu)
                        : RtuFrame(request.slave, request_pdu);
  // The reply as it came; a reply the exchange did not keep is rebuilt.
  if (outcome.result == ExchangeResult::kOk || outcome.result == ExchangeResult::kException) {
    // For other outcomes the reply stays empty and reply_known false, which tells a page that the
    // bytes are unknown.
    record.reply_known = true;
    if (!outcome.reply.empty()) {
      record.reply = outcome.reply;
    } else {
      // |read_words| is used only here, for a successful request without kept bytes.
      const Bytes reply_pdu = outcome.result == ExchangeResult::kOk
                                  ? ReplyPdu(request, read_words)
                                  : ExceptionPdu(request.function, outcome.exception_code);
      record.reply = tcp_ ? TcpFrame(tcp_transaction_id, request.slave, reply_pdu)
                          : RtuFrame(request.slave, reply_pdu);
    }
  }
  // The log assigns the sequence number, and counts the record even while paused.
  log_->Add(std::move(record));
}

}  // namespace modbus
