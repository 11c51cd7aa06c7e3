// DeviceSession's request path: addressing a slave, settling the line
// after a failure, and the one door every request passes.
#include <modbus/modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "modbus/device_session.h"
#include "modbus/exchange_errno.h"
#include "modbus/late_reply.h"
#include "modbus/line_binding.h"
#include "modbus/register_words.h"
#include "modbus/traffic_recorder.h"

namespace modbus {

namespace {

constexpr int kSameSlavePauseMs = 10;

}  // namespace

int MovedCountOrErrno(const ExchangeOutcome& outcome, int count) {
  switch (outcome.result) {
    case ExchangeResult::kOk:
      return count;
    case ExchangeResult::kException:
      errno = MODBUS_ENOBASE + outcome.exception_code;
      return -1;
    case ExchangeResult::kTimeout:
    case ExchangeResult::kCutShort:  // bytes came: the log shows it cut short
      errno = ETIMEDOUT;
      return -1;
    case ExchangeResult::kBadReply:
      errno = EMBBADCRC;
      return -1;
    case ExchangeResult::kEcho:
    case ExchangeResult::kUnproven:
      errno = EMBBADDATA;
      return -1;
    case ExchangeResult::kNotSent:
      errno = ECANCELED;
      return -1;
    case ExchangeResult::kLineError:
      break;
  }
  errno = EIO;
  return -1;
}

ExchangeOutcome DeviceSession::Request(const FrameRequest& request, uint16_t* read_words,
                                       const std::function<bool()>& stopped) {
  AssertLocked();
  const auto started = std::chrono::steady_clock::now();
  ExchangeOutcome outcome = Transact(request, read_words, stopped);
  if (outcome.result == ExchangeResult::kNotSent) return outcome;
  const int error_number = errno;  // what the port said, when it failed
  if (traffic_) {
    const bool read = request.function == 3 || request.function == 4;
    traffic_->Record(started, request, outcome, read ? read_words : nullptr,
                     tcp_ ? tcp_->LastTransactionId() : 0, error_number, identifying_);
  }
  // Over TCP a late reply comes whole and is dropped by its transaction id;
  // only a frame read in part (cut short or refused) can leave bytes that
  // would begin the next reply, so only then is the socket left to settle.
  const bool bytes_may_remain = rtu_ || outcome.result != ExchangeResult::kTimeout;
  if (outcome.result != ExchangeResult::kOk && outcome.result != ExchangeResult::kException &&
      bytes_may_remain) {
    unsettled_ = true;
    failed_at_ = std::chrono::steady_clock::now();
  }
  if (outcome.result == ExchangeResult::kException && outcome.exception_code == 0x0B) {
    gateway_target_silent_ = true;
  }
  return outcome;
}

ExchangeOutcome DeviceSession::Transact(const FrameRequest& request, uint16_t* read_words,
                                        const std::function<bool()>& stopped) {
  AssertLocked();
  if (!rtu_) return TcpTransact(request, read_words);
  ExchangeOutcome outcome = rtu_->Exchange(request, scanning_, stopped);
  const bool read = request.function == 3 || request.function == 4;
  if (outcome.result == ExchangeResult::kOk && read && read_words) {
    ReplyWords(outcome.reply, request.count, read_words);
  }
  return outcome;
}

ExchangeOutcome DeviceSession::TcpTransact(const FrameRequest& request, uint16_t* read_words) {
  AssertLocked();
  if (!tcp_) return {ExchangeResult::kLineError, 0, {}};
  ExchangeOutcome outcome = tcp_->Exchange(modbus_get_socket(context_), request);
  if (!tcp_->Problem().empty()) {
    std::fprintf(stderr, "Modbus TCP: refused a reply from %s: %s\n",
                 parameters_.line.Where().c_str(), tcp_->Problem().c_str());
  }
  const bool read = request.function == 3 || request.function == 4;
  if (outcome.result == ExchangeResult::kOk && read && read_words) {
    TcpReplyWords(outcome.reply, request.count, read_words);
  }
  return outcome;
}

Outcome DeviceSession::CheckLineBinding() {
  AssertLocked();
  const uint64_t bound = LineBinding::BoundGeneration(this);
  if (bound == 0 || bound == line_generation_) return Outcome::Success();
  return Outcome::Failure(query::kHandlerState,
                          "The connection changed while this command ran: nothing more was sent");
}

void DeviceSession::NextLineGeneration() {
  AssertLocked();
  const bool followed = LineBinding::BoundGeneration(this) == line_generation_;
  ++line_generation_;
  if (followed) LineBinding::Follow(this, line_generation_);
}

void DeviceSession::SettleLine() {
  AssertLocked();
  ReopenIfGatewayClosed();
  if (rtu_) return;  // the exchange sorts out late replies itself
  if (unsettled_) {
    unsettled_ = false;
    DiscardLateReply(modbus_get_socket(context_), failed_at_,
                     QuietRuleFor(line_timeout_ms_, character_us_));
  }
  // Also drops a late reply that had fully arrived, even after a success.
  modbus_flush(context_);
}

bool DeviceSession::SelectSlave(int slave) {
  AssertLocked();
  if (slave == current_slave_) {
    // The pause comes first so that after a failure it counts towards the
    // quiet time the line needs.
    // On a serial line the pause counts from the device's last byte: time
    // already spent listening for a copied reply paces it too.
    const auto pause = std::chrono::milliseconds(kSameSlavePauseMs);
    if (rtu_) {
      std::this_thread::sleep_until(rtu_->QuietSince() + pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
    SettleLine();
    return true;
  }
  SettleLine();
  if (modbus_set_slave(context_, slave) != 0) {
    current_slave_ = -1;
    return false;
  }
  current_slave_ = slave;
  return true;
}

}  // namespace modbus
