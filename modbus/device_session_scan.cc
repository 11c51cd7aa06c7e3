// DeviceSession: connecting means scanning an address range for devices
// that tell their identity code; a probe stops at the first.
#include <atomic>
#include <functional>
#include <optional>

#include "modbus/device_session.h"

namespace modbus {

namespace {

constexpr int kIdentityRegister = 11;
constexpr int kSecondIdentityRegister = 4096;
constexpr int kReconnectTcpTimeoutMs = 100;

}  // namespace

// Marks the requests of one identification for the communication log.
class DeviceSession::IdentifyingFlag {
 public:
  explicit IdentifyingFlag(DeviceSession& session) : session_(session) { Set(true); }
  ~IdentifyingFlag() { Set(false); }
  IdentifyingFlag(const IdentifyingFlag&) = delete;
  IdentifyingFlag& operator=(const IdentifyingFlag&) = delete;

 private:
  void Set(bool on) {
    Lock lock(session_);
    session_.identifying_ = on;
  }
  DeviceSession& session_;
};

std::optional<int> DeviceSession::IdentifyDevice(int address, bool try_second_register,
                                                 ScanPace pace, const std::stop_token& stop) {
  IdentifyingFlag identifying(*this);
  uint16_t word = 0;
  ExchangeResult how = ExchangeResult::kTimeout;
  if (ReadRegisters(address, kIdentityRegister, 1, 1, &word, Counting::kAll, stop, &how) == 1) {
    return word;
  }
  if (!try_second_register) return std::nullopt;
  // A quick search asks 4096 only of a device that refused register 11: a
  // silent address has had its one request.
  if (pace == ScanPace::kQuick && how != ExchangeResult::kException) return std::nullopt;
  if (ReadRegisters(address, kSecondIdentityRegister, 1, 1, &word, Counting::kAll, stop) == 1) {
    return word;
  }
  return std::nullopt;
}

std::optional<int> DeviceSession::AskAddress(int address, const std::stop_token& stop) {
  IdentifyingFlag identifying(*this);
  uint16_t word = 0;
  for (int reg : {kIdentityRegister, kSecondIdentityRegister}) {
    if (ReadRegisters(address, reg, 1, 1, &word, Counting::kNone, stop) == 1) return word;
  }
  return std::nullopt;
}

bool DeviceSession::ScanAddresses(AddressRange range, bool try_second_register, int pause_ms,
                                  ScanMode mode, std::atomic<int>* found,
                                  const std::stop_token& stop, ScanPace pace) {
  struct ScanFlag {
    DeviceSession& session;
    explicit ScanFlag(DeviceSession& s) : session(s) { Set(true); }
    ~ScanFlag() { Set(false); }
    void Set(bool on) {
      Lock lock(session);
      session.scanning_ = on;
    }
  } scan_flag(*this);
  for (int address = range.first; address <= range.last; ++address) {
    uint64_t asked_on = 0;  // the opening of the line the address is asked on
    {
      Lock lock(*this);
      if (StopRequested(stop)) break;
      failures_ = 0;
      asked_on = line_generation_;
    }
    std::optional<int> code = IdentifyDevice(address, try_second_register, pace, stop);
    if (mode == ScanMode::kProbe) {
      if (!PauseUnlessStopped(pause_ms, stop)) return false;
      if (code) return true;
      continue;
    }
    if (code) {
      FoundDevice device{address, *code};
      std::function<void(const FoundDevice&)> observer;
      {
        Lock lock(*this);
        // Once stopped, the list may already be the next scan's; a line
        // closed (an adapter pulled) since the address answered lists nobody.
        if (StopRequested(stop) || !context_ || asked_on != line_generation_) break;
        base::MutexLock devices_lock(devices_mutex_);
        devices_.push_back(device);
        observer = found_observer_;
      }
      if (found) found->fetch_add(1);
      if (observer) observer(device);
    }
    // Nothing answered: a quick search has nobody to pace.
    if (pace == ScanPace::kQuick && !code) continue;
    if (!PauseUnlessStopped(pause_ms, stop)) break;
  }
  if (mode == ScanMode::kProbe) return false;
  base::MutexLock devices_lock(devices_mutex_);
  return !devices_.empty();
}

Outcome DeviceSession::Connect(const LineSettings& line, AddressRange range, int timeout_ms,
                               std::atomic<int>* found, std::stop_token stop, ScanPace pace) {
  timeout_ms = EffectiveTimeoutMs(timeout_ms);
  // Without a range a gateway is asked for unit 1 only.
  if (line.IsTcp() && (range.first < 1 || range.last < range.first)) range = {1, 1};
  {
    Lock lock(*this);
    if (StopRequested(stop)) return Outcome::Failure(query::kCancelled, "");
    if (Outcome bound = CheckLineBinding(); !bound.ok()) return bound;
    parameters_ = {line, range.first, range.last, timeout_ms};
    gateway_target_silent_ = false;
    Outcome opened = ReopenLine(line, timeout_ms, stop);
    if (!opened.ok()) return opened;
  }
  // A gateway paces its own serial side and answers for absent units at
  // once: pausing between units would only make a scan of many slower.
  const int pause_ms = line.IsTcp() ? 0 : timeout_ms;
  // Behind a gateway are the same starters as on a line: the models that
  // answer only at the second identity register are asked there too.
  if (ScanAddresses(range, true, pause_ms, ScanMode::kList, found, stop, pace)) {
    return Outcome::Success();
  }
  // Nobody answered: over TCP the gateway may say why (its target is silent).
  Outcome gateway = line.IsTcp() ? GatewayTargetAnswered() : Outcome::Success();
  const query::FailureCode code = StopRequested(stop) ? query::kCancelled
                                  : gateway.ok()      ? query::kConnectionFailure
                                                      : gateway.code;
  return Outcome::Failure(code, gateway.ok() ? std::string() : gateway.text);
}

bool DeviceSession::Reconnect(const ConnectionParameters& p, std::stop_token stop) {
  const int timeout_ms = p.line.IsTcp() ? kReconnectTcpTimeoutMs : p.timeout_ms;
  return Connect(p.line, {p.min_address, p.max_address}, timeout_ms, nullptr, stop).ok();
}

bool DeviceSession::ProbeRange(const LineSettings& line, AddressRange range, std::stop_token stop,
                               int timeout_ms) {
  {
    Lock lock(*this);
    if (!ReopenLine(line, timeout_ms, stop).ok()) return false;
  }
  return ScanAddresses(range, true, timeout_ms, ScanMode::kProbe, nullptr, stop);
}

}  // namespace modbus
