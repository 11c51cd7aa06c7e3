#include "modbus/device_session.h"

#include <modbus/modbus.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "modbus/late_reply.h"
#include "modbus/register_words.h"
#include "modbus/serial_line.h"
#include "modbus/traffic_recorder.h"
#include "query/json_writer.h"

namespace modbus {

namespace {

constexpr int kIdentityRegister = 11;
constexpr int kSecondIdentityRegister = 4096;
constexpr int kSameSlavePauseMs = 10;
constexpr int kMinTimeoutMs = 40;
constexpr int kDefaultTimeoutMs = 100;
constexpr int kReconnectTcpTimeoutMs = 100;
constexpr int kMaxRegistersPerRead = 125;

thread_local WorkerStopScope* innermost_stop_scope = nullptr;

void SetResponseTimeout(modbus_t* context, int timeout_ms) {
  // The library refuses a microsecond part of a second or more.
  modbus_set_response_timeout(context, timeout_ms / 1000, (timeout_ms % 1000) * 1000);
  // A reply cut off mid-frame would otherwise be waited for the library's
  // default 500 ms, five times what a silent device costs.
  modbus_set_byte_timeout(context, timeout_ms / 1000, (timeout_ms % 1000) * 1000);
}

bool StopRequested(const std::stop_token& stop) {
  return stop.stop_requested() || WorkerStopRequested();
}

// The device's exception reply is a whole, checked frame: the line is in step.
bool IsExceptionReply(int error_number) {
  return error_number >= EMBXILFUN && error_number <= EMBXGTAR;
}

}  // namespace

int WordOrderFromText(const std::string& text) { return text == "MSW" ? 1 : 2; }

bool IsIPv4Address(const std::string& text) {
  if (text.size() < 7 || text.size() > 15) return false;
  int parts[4] = {0, 0, 0, 0};
  int index = 0;
  for (char c : text) {
    if (c == '.') {
      if (++index > 3) return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    parts[index] = parts[index] * 10 + (c - '0');
    if (parts[index] > 255) return false;
  }
  return index == 3 && parts[0] != 0 && parts[3] != 0;
}

std::string SerialDevicePath(const std::string& port_name) {
  if (!port_name.empty() && port_name[0] == '/') return port_name;
  return "/dev/" + port_name;
}

int EffectiveTimeoutMs(int requested_ms) {
  if (requested_ms < kMinTimeoutMs) return kDefaultTimeoutMs;
  return std::min(requested_ms, DeviceSession::kMaxTimeoutMs);
}

WorkerStopScope::WorkerStopScope(std::stop_token stop)
    : stop_(std::move(stop)), previous_(innermost_stop_scope) {
  innermost_stop_scope = this;
}

WorkerStopScope::~WorkerStopScope() { innermost_stop_scope = previous_; }

bool WorkerStopRequested() {
  for (WorkerStopScope* scope = innermost_stop_scope; scope; scope = scope->previous_) {
    if (scope->stop_.stop_requested()) return true;
  }
  return false;
}

bool PauseUnlessStopped(int ms, const std::stop_token& stop) {
  // Short slices keep a cancelled worker from sleeping through its stop.
  constexpr auto kSlice = std::chrono::milliseconds(5);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (StopRequested(stop)) return false;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
}

LineSettings LineSettings::Serial(std::string path, int baud, char parity, int stop_bits,
                                  int data_bits) {
  return {Transport::kSerial, std::move(path), baud, parity, data_bits, stop_bits, {}};
}

LineSettings LineSettings::Tcp(std::string address, int tcp_port) {
  return {Transport::kTcp, std::move(address), tcp_port, 0, 0, 0, {}};
}

DeviceSession::Lock::Lock(DeviceSession& session) : session_(session), owns_(true) {
  session_.mutex_.lock();
  session_.lock_owner_ = std::this_thread::get_id();
}

DeviceSession::Lock::Lock(DeviceSession& session, std::try_to_lock_t)
    : session_(session), owns_(session.mutex_.try_lock()) {
  if (owns_) session_.lock_owner_ = std::this_thread::get_id();
}

DeviceSession::Lock::~Lock() {
  if (!owns_) return;
  LostConnectionNotice notice;
  if (std::exchange(session_.lost_notice_due_, false)) {
    std::lock_guard<std::mutex> subscriber_lock(session_.subscriber_mutex_);
    notice = session_.lost_connection_subscriber_;
  }
  session_.lock_owner_ = std::thread::id();
  session_.mutex_.unlock();
  if (notice) notice();
}

void DeviceSession::AssertLocked() const { assert(lock_owner_ == std::this_thread::get_id()); }

DeviceSession::DeviceSession() = default;

DeviceSession::~DeviceSession() { Close(); }

bool DeviceSession::Close() {
  Lock lock(*this);
  return CloseLocked();
}

void DeviceSession::CloseSoon() {
  // Flag first: a thread holding the lock now sees it at its next operation
  // or when it ends; a free lock is taken here and the flag honoured at once.
  close_pending_ = true;
  Lock lock(*this, std::try_to_lock);
  if (lock.owns_lock()) ApplyPendingCloseLocked();
}

void DeviceSession::ApplyPendingClose() {
  Lock lock(*this);
  ApplyPendingCloseLocked();
}

void DeviceSession::ApplyPendingCloseLocked() {
  AssertLocked();
  if (close_pending_ && !writing_value_) CloseLocked();
}

bool DeviceSession::CloseLocked() {
  AssertLocked();
  close_pending_ = false;
  devices_.clear();
  if (!context_) return false;
  modbus_flush(context_);
  ReleaseDirectionControl(context_, line_options_);
  line_options_ = {};
  latency_ = {};
  modbus_close(context_);
  DropContext();
  return true;
}

void DeviceSession::DropContext() {
  AssertLocked();
  if (context_) modbus_free(context_);
  context_ = nullptr;
  if (rtu_) rtu_->Closed();
  if (claim_fd_ >= 0) ReleaseSerialPort(claim_fd_, claim_path_);
  claim_fd_ = -1;
  current_slave_ = -1;
  // |unsettled_| stays: a device's late reply does not care that the port
  // was closed and opened again, as a reconnect after a lost connection does.
}

bool DeviceSession::IsConnected() {
  Lock lock(*this);
  return IsConnectedLocked();
}

bool DeviceSession::IsConnectedLocked() {
  ApplyPendingCloseLocked();
  if (!context_) return false;
  if (failures_ < kFailureThreshold) return true;
  // Told once the lock is released (see Lock), so the subscriber may use the
  // session.
  lost_notice_due_ = true;
  CloseLocked();
  return false;
}

void DeviceSession::LineOpened(int timeout_ms, int character_us) {
  line_timeout_ms_ = timeout_ms;
  character_us_ = character_us;
}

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

std::string DeviceSession::SerialPortProblem(const std::string& path) {
  // Never waits for a request in flight (the caller is the main thread):
  // a session busy on a line is taken to hold this one, which a search
  // that follows takes over.
  Lock lock(*this, std::try_to_lock);
  if (!lock.owns_lock()) return "";
  if (context_ && rtu_ && claim_path_ == path) return "";
  std::string error;
  int fd = ClaimSerialPort(path, &error);
  if (fd >= 0) ReleaseSerialPort(fd, path);
  return error;
}

LineReport DeviceSession::LineCondition() {
  Lock lock(*this);
  return context_ && rtu_ ? rtu_->Report() : LineReport{};
}

void DeviceSession::SetEchoStripped(bool strip) {
  Lock lock(*this);
  strip_echo_ = strip;
}

int DeviceSession::ReadRegisters(int slave, int reg, int send_count, int expected, uint16_t* words,
                                 Counting counting, const std::stop_token& stop) {
  Lock lock(*this);
  if (!IsConnectedLocked() || StopRequested(stop)) return -1;
  bool selected = SelectSlave(slave);
  int result = 0;
  if (send_count > 0 && send_count <= kMaxRegistersPerRead && reg >= 0) {
    if (selected) {
      TrafficProbe probe(traffic_.get(), context_, {slave, 4, reg, send_count});
      result = NoteReply(rtu_ ? RtuRequest({slave, 4, reg, send_count}, words)
                              : modbus_read_input_registers(context_, reg, send_count, words));
      probe.Finish(result, words);
    } else {
      result = -1;
    }
  }
  bool complete = result == expected;
  if (complete && counting != Counting::kNone) {
    failures_ = 0;
  } else if (!complete && counting == Counting::kAll) {
    ++failures_;
  }
  return result;
}

int DeviceSession::ReadUnsigned(int slave, int reg, int count, int word_order, Counting counting,
                                uint32_t* value) {
  uint16_t words[4] = {0, 0, 0, 0};
  int send_count = (count == 1 || count == 2 || count == 4) ? count : 0;
  int result = ReadRegisters(slave, reg, send_count, count, words, counting, {});
  *value = (send_count > 0 && result == count) ? WordsToUnsigned(words, count, word_order) : 0;
  return result;
}

int DeviceSession::ReadSigned(int slave, int reg, int count, int word_order, Counting counting,
                              int32_t* value) {
  uint32_t raw = 0;
  int result = ReadUnsigned(slave, reg, count, word_order, counting, &raw);
  *value = count == 1 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
  return result;
}

int DeviceSession::ReadFloat(int slave, int reg, int word_order, Counting counting, float* value) {
  uint16_t words[2] = {0, 0};
  int result = ReadRegisters(slave, reg, 2, 2, words, counting, {});
  *value = result == 2 ? WordsToFloat(words, word_order) : 0.0f;
  return result;
}

int DeviceSession::ReadBlock(int slave, int reg, int count, uint16_t* cells, Counting counting) {
  std::vector<uint16_t> words(count > 0 ? count : 0);
  int result = ReadRegisters(slave, reg, count, count, words.data(), counting, {});
  if (result > 0) std::copy(words.begin(), words.begin() + result, cells);
  return result;
}

int DeviceSession::WriteOneRegister(int slave, int reg, uint16_t word, bool first, bool more) {
  Lock lock(*this);
  if (!IsConnectedLocked() || (first && StopRequested({}))) return -1;
  // Marked before the first word goes out: a close asked for while it is on
  // the line then waits for the value's last word.
  if (first && more) writing_value_ = true;
  bool selected = first ? SelectSlave(slave) : EnsureSlave(slave);
  if (!selected) return -1;
  TrafficProbe probe(traffic_.get(), context_, {slave, 6, reg, 1, &word});
  int result = NoteReply(rtu_ ? RtuRequest({slave, 6, reg, 1, &word}, nullptr)
                              : modbus_write_register(context_, reg, word));
  probe.Finish(result);
  return result == 1 ? 1 : -1;
}

bool DeviceSession::WriteValue(int slave, int reg, int value, int count, int word_order,
                               int pause_ms) {
  std::vector<uint16_t> words = ValueToWords(value, count, word_order);
  if (words.empty()) {
    Lock lock(*this);
    if (!IsConnectedLocked() || StopRequested({})) return false;
    SelectSlave(slave);
    return count == 0;
  }
  int sum = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    bool first = i == 0;
    bool last = i + 1 == words.size();
    int written = WriteOneRegister(slave, reg + static_cast<int>(i), words[i], first, !last);
    // Not connected, or stopped before the first word: nothing more goes to
    // the bus. Once a word is written a stop waits for the rest, so the
    // device never keeps half a value.
    if (written < 0 && (!IsConnected() || (first && WorkerStopRequested()))) {
      SetWritingValue(false);
      return false;
    }
    sum += written;
    // The device needs the pause to store the value; other commands may use
    // the bus meanwhile. Between words it is not cut short.
    if (last) {
      SetWritingValue(false);
      PauseUnlessStopped(pause_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
  }
  return sum == count;
}

void DeviceSession::SetWritingValue(bool writing) {
  Lock lock(*this);
  writing_value_ = writing;
  ApplyPendingCloseLocked();
}

bool DeviceSession::WriteFloat(int slave, int reg, float value, int word_order, int pause_ms) {
  int written = -1;
  {
    Lock lock(*this);
    if (!IsConnectedLocked() || StopRequested({})) return false;
    uint16_t words[2];
    FloatToWords(value, word_order, words);
    if (SelectSlave(slave)) {
      TrafficProbe probe(traffic_.get(), context_, {slave, 16, reg, 2, words});
      written = NoteReply(rtu_ ? RtuRequest({slave, 16, reg, 2, words}, nullptr)
                               : modbus_write_registers(context_, reg, 2, words));
      probe.Finish(written);
    }
  }
  PauseUnlessStopped(pause_ms);
  return written == 2;
}

int DeviceSession::IdentifyDevice(int address, bool try_second_register,
                                  const std::stop_token& stop) {
  uint16_t word = 0;
  if (ReadRegisters(address, kIdentityRegister, 1, 1, &word, Counting::kAll, stop) == 1) {
    return word;
  }
  if (!try_second_register) return -1;
  if (ReadRegisters(address, kSecondIdentityRegister, 1, 1, &word, Counting::kAll, stop) == 1) {
    return word;
  }
  return -1;
}

bool DeviceSession::OpenSerial(const LineSettings& line, int timeout_ms, std::string* error) {
  AssertLocked();
  std::string problem =
      LineSettingsProblem(line.baudRate, line.parity, line.dataBits, line.stopBits);
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  // Claimed before it is configured: a line another program holds must not
  // have its settings changed under it, and its user is told it is busy.
  claim_fd_ = ClaimSerialPort(line.port, error);
  claim_path_ = line.port;
  if (claim_fd_ < 0) return false;
  context_ =
      modbus_new_rtu(line.port.c_str(), line.baudRate, line.parity, line.dataBits, line.stopBits);
  if (!context_) {
    if (error) *error = "Cannot use serial port " + line.port + ": " + modbus_strerror(errno);
    DropContext();
    return false;
  }
  if (traffic_) {
    traffic_->RtuLineOpened(line.port, line.baudRate, line.parity, line.dataBits, line.stopBits);
  }
  modbus_rtu_set_rts(context_, MODBUS_RTU_RTS_NONE);
  SetResponseTimeout(context_, timeout_ms);
  if (modbus_connect(context_) != 0) {
    if (error) *error = DescribePortError(line.port, errno);
    DropContext();
    return false;
  }
  if (!ApplyDirectionControl(context_, line.options, line.port, error)) {
    modbus_close(context_);
    DropContext();
    return false;
  }
  line_options_ = line.options;
  latency_ = CheckLatency(modbus_get_socket(context_), line.port);
  KeepOthersOut(modbus_get_socket(context_));
  int character_us =
      CharacterMicroseconds(line.baudRate, line.parity, line.dataBits, line.stopBits);
  LineOpened(timeout_ms, character_us);
  int fd = modbus_get_socket(context_);
  // The same port again keeps what is known of its devices' timing.
  if (rtu_ && rtu_port_ == line.port) {
    rtu_->Reopened(fd, timeout_ms, character_us);
  } else {
    rtu_ = std::make_unique<RtuExchange>(fd, timeout_ms, character_us);
    rtu_port_ = line.port;
  }
  rtu_->StripEcho(strip_echo_);
  return true;
}

bool DeviceSession::OpenTcp(const LineSettings& line, int timeout_ms, std::string* error) {
  AssertLocked();
  const int tcp_port = line.baudRate;
  if (tcp_port < 1 || tcp_port > 65535) {
    if (error) *error = "TCP port " + std::to_string(tcp_port) + " is not valid";
    return false;
  }
  rtu_.reset();
  context_ = modbus_new_tcp(line.port.c_str(), tcp_port);
  if (!context_) {
    if (error) *error = "Cannot use address " + line.port + ": " + modbus_strerror(errno);
    return false;
  }
  if (traffic_) traffic_->TcpLineOpened(line.port, tcp_port);
  SetResponseTimeout(context_, timeout_ms);
  if (modbus_connect(context_) != 0) {
    if (error) {
      *error = "Cannot connect to " + line.port + ":" + std::to_string(tcp_port) + ": " +
               std::strerror(errno);
    }
    DropContext();
    return false;
  }
  LineOpened(timeout_ms, 0);
  return true;
}

bool DeviceSession::OpenLine(const LineSettings& line, int timeout_ms, std::string* error) {
  return line.IsTcp() ? OpenTcp(line, timeout_ms, error) : OpenSerial(line, timeout_ms, error);
}

bool DeviceSession::ReopenLine(const LineSettings& line, int timeout_ms,
                               const std::stop_token& stop, std::string* error) {
  AssertLocked();
  // A stopped worker leaves the line and settings to whoever comes next.
  if (StopRequested(stop)) return false;
  failures_ = 0;
  CloseLocked();
  return OpenLine(line, timeout_ms, error);
}

bool DeviceSession::ScanAddresses(AddressRange range, bool try_second_register, int pause_ms,
                                  ScanMode mode, std::atomic<int>* found,
                                  const std::stop_token& stop) {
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
    {
      Lock lock(*this);
      if (StopRequested(stop)) break;
      failures_ = 0;
    }
    int code = IdentifyDevice(address, try_second_register, stop);
    if (mode == ScanMode::kProbe) {
      if (!PauseUnlessStopped(pause_ms, stop)) return false;
      if (code >= 0) return true;
      continue;
    }
    if (code >= 0) {
      FoundDevice device{address, code};
      std::function<void(const FoundDevice&)> observer;
      {
        Lock lock(*this);
        // Once stopped, the list may already be the next scan's.
        if (StopRequested(stop)) break;
        devices_.push_back(device);
        observer = found_observer_;
      }
      if (found) found->fetch_add(1);
      if (observer) observer(device);
    }
    if (!PauseUnlessStopped(pause_ms, stop)) break;
  }
  if (mode == ScanMode::kProbe) return false;
  Lock lock(*this);
  return !devices_.empty();
}

bool DeviceSession::Connect(const LineSettings& line, AddressRange range, int timeout_ms,
                            std::atomic<int>* found, std::stop_token stop, std::string* error) {
  timeout_ms = EffectiveTimeoutMs(timeout_ms);
  // Without a range a gateway is asked for unit 1 only.
  if (line.IsTcp() && (range.first < 1 || range.last < range.first)) range = {1, 1};
  {
    Lock lock(*this);
    if (StopRequested(stop)) return false;
    parameters_ = {line, range.first, range.last, timeout_ms};
    gateway_target_silent_ = false;
    if (!ReopenLine(line, timeout_ms, stop, error)) return false;
  }
  // A gateway paces its own serial side and answers for absent units at
  // once: pausing between units would only make a scan of many slower.
  const int pause_ms = line.IsTcp() ? 0 : timeout_ms;
  // Behind a gateway are the same starters as on a line: the models that
  // answer only at the second identity register are asked there too.
  const bool listed = ScanAddresses(range, true, pause_ms, ScanMode::kList, found, stop);
  if (!listed && line.IsTcp()) NameSilentGatewayTarget(error);
  return listed;
}

bool DeviceSession::Reconnect(const ConnectionParameters& p, std::stop_token stop) {
  const int timeout_ms = p.IsTcp() ? kReconnectTcpTimeoutMs : p.timeoutMs;
  return Connect(p, {p.minAddress, p.maxAddress}, timeout_ms, nullptr, stop);
}

bool DeviceSession::ProbeRange(const LineSettings& line, AddressRange range, std::stop_token stop,
                               int timeout_ms) {
  {
    Lock lock(*this);
    if (!ReopenLine(line, timeout_ms, stop, nullptr)) return false;
  }
  return ScanAddresses(range, true, timeout_ms, ScanMode::kProbe, nullptr, stop);
}

bool DeviceSession::ChangeDeviceAddress(int old_address, int new_address) {
  Lock lock(*this);
  for (FoundDevice& device : devices_) {
    if (device.address == old_address) {
      device.address = new_address;
      return true;
    }
  }
  return false;
}

void DeviceSession::NarrowAddressRange() {
  Lock lock(*this);
  if (WorkerStopRequested()) return;
  int lowest = 1000;
  int highest = 0;
  for (const FoundDevice& device : devices_) {
    lowest = std::min(lowest, device.address);
    highest = std::max(highest, device.address);
  }
  parameters_.minAddress = lowest;
  parameters_.maxAddress = highest;
}

std::string DeviceSession::DevicesJson() {
  Lock lock(*this);
  query::JsonWriter json;
  json.StartArray();
  for (const FoundDevice& device : devices_) {
    json.StartObject();
    json.Key("deviceIDCode");
    json.String(std::to_string(device.deviceIDCode));
    json.Key("address");
    json.Int(device.address);
    json.EndObject();
  }
  json.EndArray();
  return json.Take();
}

void DeviceSession::SetLostConnectionSubscriber(LostConnectionNotice subscriber) {
  // Not the session's lock: the main thread subscribes, and must not wait
  // for a request in flight.
  std::lock_guard<std::mutex> lock(subscriber_mutex_);
  lost_connection_subscriber_ = std::move(subscriber);
}

ConnectionParameters DeviceSession::Parameters() {
  Lock lock(*this);
  return parameters_;
}

void DeviceSession::StoreParameters(const ConnectionParameters& parameters) {
  Lock lock(*this);
  if (WorkerStopRequested()) return;
  parameters_ = parameters;
}

int DeviceSession::FoundDeviceCount() {
  Lock lock(*this);
  return static_cast<int>(devices_.size());
}

std::vector<FoundDevice> DeviceSession::Devices() {
  Lock lock(*this);
  return devices_;
}

void DeviceSession::SetFoundDeviceObserver(std::function<void(const FoundDevice&)> observer) {
  Lock lock(*this);
  found_observer_ = std::move(observer);
}

void DeviceSession::SetTrafficRecorder(std::shared_ptr<TrafficRecorder> recorder) {
  Lock lock(*this);
  traffic_ = std::move(recorder);
}

}  // namespace modbus
