// DeviceSession: opening a serial line or a TCP connection, and what it
// finds out on the way (a busy port, the line's latency and timing).
#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "modbus/device_session.h"
#include "modbus/late_reply.h"
#include "modbus/serial_line.h"
#include "modbus/traffic_recorder.h"

namespace modbus {

namespace {

constexpr int kMinTimeoutMs = 40;
constexpr int kDefaultTimeoutMs = 100;

void SetResponseTimeout(modbus_t* context, int timeout_ms) {
  // The library refuses a microsecond part of a second or more.
  modbus_set_response_timeout(context, timeout_ms / 1000, (timeout_ms % 1000) * 1000);
  // A reply cut off mid-frame would otherwise be waited for the library's
  // default 500 ms, five times what a silent device costs.
  modbus_set_byte_timeout(context, timeout_ms / 1000, (timeout_ms % 1000) * 1000);
}

}  // namespace

int EffectiveTimeoutMs(int requested_ms) {
  if (requested_ms < kMinTimeoutMs) return kDefaultTimeoutMs;
  return std::min(requested_ms, DeviceSession::kMaxTimeoutMs);
}

void DeviceSession::LineOpened(int timeout_ms, int character_us) {
  line_timeout_ms_ = timeout_ms;
  character_us_ = character_us;
}

Outcome DeviceSession::OpenSerial(const SerialSettings& line, int timeout_ms) {
  Outcome checked = CheckLineSettings(line.baud_rate, line.parity, line.data_bits, line.stop_bits);
  if (!checked.ok()) return checked;
  // Claimed before it is configured: a line another program holds must not
  // have its settings changed under it, and its user is told it is busy.
  Result<int> claim = ClaimLinePort(line.path);
  if (!claim.ok()) return claim.outcome;
  context_ = modbus_new_rtu(line.path.c_str(), line.baud_rate, line.parity, line.data_bits,
                            line.stop_bits);
  if (!context_) {
    Outcome refused =
        Outcome::Failure(query::kConnectionFailure,
                         "Cannot use serial port " + line.path + ": " + modbus_strerror(errno));
    DropContext();
    return refused;
  }
  if (traffic_) {
    traffic_->RtuLineOpened(line.path, line.baud_rate, line.parity, line.data_bits, line.stop_bits);
  }
  modbus_rtu_set_rts(context_, MODBUS_RTU_RTS_NONE);
  SetResponseTimeout(context_, timeout_ms);
  if (modbus_connect(context_) != 0) {
    Outcome refused =
        Outcome::Failure(query::kConnectionFailure, DescribePortError(line.path, errno));
    DropContext();
    return refused;
  }
  Outcome direction = ApplyDirectionControl(context_, line.options, line.path);
  if (!direction.ok()) {
    modbus_close(context_);
    DropContext();
    return direction;
  }
  line_options_ = line.options;
  latency_ = CheckLatency(modbus_get_socket(context_), line.path);
  KeepOthersOut(modbus_get_socket(context_));
  StartRtuExchange(line, timeout_ms);
  return Outcome::Success();
}

void DeviceSession::StartRtuExchange(const SerialSettings& line, int timeout_ms) {
  int character_us =
      CharacterMicroseconds(line.baud_rate, line.parity, line.data_bits, line.stop_bits);
  LineOpened(timeout_ms, character_us);
  int fd = modbus_get_socket(context_);
  // The same port again keeps what its devices may still answer.
  if (rtu_ && rtu_port_ == line.path) {
    rtu_->Reopened(std::make_unique<FdLine>(fd), timeout_ms, character_us);
  } else {
    rtu_ = std::make_unique<RtuExchange>(std::make_unique<FdLine>(fd), timeout_ms, character_us);
    rtu_port_ = line.path;
  }
  rtu_->UseRtsDirection(line.options.rts_direction ? std::make_unique<FdModemLines>(fd) : nullptr);
  rtu_->StripEcho(strip_echo_);
}

Outcome DeviceSession::OpenTcp(const TcpSettings& gateway, int timeout_ms) {
  if (gateway.port < 1 || gateway.port > 65535) {
    return Outcome::Failure(query::kInvalidArgument,
                            "TCP port " + std::to_string(gateway.port) + " is not valid");
  }
  rtu_.reset();
  context_ = modbus_new_tcp(gateway.address.c_str(), gateway.port);
  if (!context_) {
    return Outcome::Failure(query::kConnectionFailure, "Cannot use address " + gateway.address +
                                                           ": " + modbus_strerror(errno));
  }
  if (traffic_) traffic_->TcpLineOpened(gateway.address, gateway.port);
  SetResponseTimeout(context_, timeout_ms);
  if (modbus_connect(context_) != 0) {
    Outcome refused = Outcome::Failure(
        query::kConnectionFailure, "Cannot connect to " + gateway.address + ":" +
                                       std::to_string(gateway.port) + ": " + std::strerror(errno));
    DropContext();
    return refused;
  }
  LineOpened(timeout_ms, 0);
  tcp_ = std::make_unique<TcpExchange>(timeout_ms);
  return Outcome::Success();
}

Outcome DeviceSession::OpenLine(const LineSettings& line, int timeout_ms) {
  Outcome opened =
      line.tcp() ? OpenTcp(*line.tcp(), timeout_ms) : OpenSerial(*line.serial(), timeout_ms);
  if (opened.ok()) NextLineGeneration();
  return opened;
}

Outcome DeviceSession::ReopenLine(const LineSettings& line, int timeout_ms,
                                  const std::stop_token& stop) {
  // A stopped worker leaves the line and settings to whoever comes next.
  if (StopRequested(stop)) return Outcome::Failure(query::kCancelled, "");
  // Nor does a command whose line another command has replaced take it back.
  if (Outcome bound = CheckLineBinding(); !bound.ok()) return bound;
  failures_ = 0;
  CloseLocked();
  return OpenLine(line, timeout_ms);
}

void DeviceSession::SetEchoStripped(bool strip) {
  Lock lock(*this);
  strip_echo_ = strip;
}

}  // namespace modbus
