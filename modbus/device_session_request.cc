// DeviceSession's request path: addressing a slave, settling the line
// after a failure, and noting how each reply went.
#include <modbus/modbus.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "modbus/device_session.h"
#include "modbus/late_reply.h"
#include "modbus/register_words.h"

namespace modbus {

namespace {

constexpr int kSameSlavePauseMs = 10;

// The device's exception reply is a whole, checked frame: the line is in step.
bool IsExceptionReply(int error_number) {
  return error_number >= EMBXILFUN && error_number <= EMBXGTAR;
}

}  // namespace

int DeviceSession::NoteReply(int result) {
  AssertLocked();
  if (result < 0 && !IsExceptionReply(errno)) {
    unsettled_ = true;
    failed_at_ = std::chrono::steady_clock::now();
  }
  if (result < 0 && errno == EMBXGTAR) gateway_target_silent_ = true;
  // Before the lock goes to whoever waited for this request.
  ApplyPendingCloseLocked();
  return result;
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

bool DeviceSession::EnsureSlave(int slave) {
  if (unsettled_) SettleLine();
  // Another thread may have addressed another slave during a pause.
  if (slave == current_slave_) return true;
  if (modbus_set_slave(context_, slave) != 0) {
    current_slave_ = -1;
    return false;
  }
  current_slave_ = slave;
  return true;
}

int DeviceSession::RtuRequest(const FrameRequest& request, uint16_t* read_words) {
  AssertLocked();
  ExchangeOutcome outcome = rtu_->Exchange(request, scanning_);
  switch (outcome.result) {
    case ExchangeResult::kOk:
      if (read_words) ReplyWords(outcome.reply, request.count, read_words);
      return request.count;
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
    case ExchangeResult::kLineError:
      break;
  }
  errno = EIO;
  return -1;
}

}  // namespace modbus
