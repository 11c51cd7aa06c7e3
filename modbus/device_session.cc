#include "modbus/device_session.h"

#include <modbus/modbus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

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
constexpr char kTcpParity = '@';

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
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
}

DeviceSession::DeviceSession() = default;

DeviceSession::~DeviceSession() { Close(); }

bool DeviceSession::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CloseLocked();
}

void DeviceSession::CloseSoon() {
  // Flag first: a thread holding the lock now sees it at its next operation
  // or when it ends; a free lock is taken here and the flag honoured at once.
  close_pending_ = true;
  std::unique_lock<std::recursive_mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) ApplyPendingClose();
}

void DeviceSession::ApplyPendingClose() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (close_pending_ && !writing_value_) CloseLocked();
}

bool DeviceSession::CloseLocked() {
  close_pending_ = false;
  devices_.clear();
  if (!context_) return false;
  modbus_flush(context_);
  modbus_close(context_);
  DropContext();
  return true;
}

void DeviceSession::DropContext() {
  if (context_) modbus_free(context_);
  context_ = nullptr;
  if (claim_fd_ >= 0) close(claim_fd_);
  claim_fd_ = -1;
  current_slave_ = -1;
  // |unsettled_| stays: a device's late reply does not care that the port
  // was closed and opened again, as a reconnect after a lost connection does.
}

bool DeviceSession::IsConnected() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return IsConnectedLocked();
}

bool DeviceSession::IsConnectedLocked() {
  ApplyPendingClose();
  if (!context_) return false;
  if (failures_ < kFailureThreshold) return true;
  if (lost_connection_subscriber_) {
    lost_connection_subscriber_->Failure(0, "Connection interrupted");
  }
  CloseLocked();
  return false;
}

void DeviceSession::LineOpened(int timeout_ms, int character_us) {
  line_timeout_ms_ = timeout_ms;
  character_us_ = character_us;
}

int DeviceSession::NoteReply(int result) {
  if (result < 0 && !IsExceptionReply(errno)) {
    unsettled_ = true;
    failed_at_ = std::chrono::steady_clock::now();
  }
  // Before the lock goes to whoever waited for this request.
  ApplyPendingClose();
  return result;
}

void DeviceSession::SettleLine() {
  if (unsettled_) {
    unsettled_ = false;
    DiscardLateReply(modbus_get_socket(context_), failed_at_,
                     QuietRuleFor(line_timeout_ms_, character_us_));
  }
  // Also drops a late reply that had fully arrived, even after a success.
  modbus_flush(context_);
}

bool DeviceSession::SelectSlave(int slave) {
  if (slave == current_slave_) {
    // The pause comes first so that after a failure it counts towards the
    // quiet time the line needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSameSlavePauseMs));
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

int DeviceSession::ReadRegisters(int slave, int reg, int send_count, int expected,
                                 uint16_t* words, Counting counting,
                                 const std::stop_token& stop) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!IsConnectedLocked() || StopRequested(stop)) return -1;
  bool selected = SelectSlave(slave);
  int result = 0;
  if (send_count > 0 && send_count <= kMaxRegistersPerRead && reg >= 0) {
    if (selected) {
      TrafficProbe probe(traffic_.get(), context_, {slave, 4, reg, send_count});
      result = NoteReply(modbus_read_input_registers(context_, reg, send_count, words));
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

int DeviceSession::ReadUnsigned(int slave, int reg, int count, int word_order, bool not_counted,
                                uint32_t* value) {
  uint16_t words[4] = {0, 0, 0, 0};
  int send_count = (count == 1 || count == 2 || count == 4) ? count : 0;
  int result = ReadRegisters(slave, reg, send_count, count, words,
                             not_counted ? Counting::kResetOnly : Counting::kAll, {});
  *value = (send_count > 0 && result == count) ? WordsToUnsigned(words, count, word_order) : 0;
  return result;
}

int DeviceSession::ReadSigned(int slave, int reg, int count, int word_order, bool not_counted,
                              int32_t* value) {
  uint32_t raw = 0;
  int result = ReadUnsigned(slave, reg, count, word_order, not_counted, &raw);
  *value = count == 1 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
  return result;
}

int DeviceSession::ReadFloat(int slave, int reg, int word_order, bool not_counted, float* value) {
  uint16_t words[2] = {0, 0};
  int result = ReadRegisters(slave, reg, 2, 2, words,
                             not_counted ? Counting::kResetOnly : Counting::kAll, {});
  *value = result == 2 ? WordsToFloat(words, word_order) : 0.0f;
  return result;
}

int DeviceSession::ReadBlock(int slave, int reg, int count, uint16_t* cells, bool counted) {
  std::vector<uint16_t> words(count > 0 ? count : 0);
  int result = ReadRegisters(slave, reg, count, count, words.data(),
                             counted ? Counting::kAll : Counting::kNone, {});
  if (result > 0) std::copy(words.begin(), words.begin() + result, cells);
  return result;
}

int DeviceSession::WriteOneRegister(int slave, int reg, uint16_t word, bool first) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!IsConnectedLocked() || (first && StopRequested({}))) return -1;
  bool selected = first ? SelectSlave(slave) : EnsureSlave(slave);
  if (!selected) return -1;
  TrafficProbe probe(traffic_.get(), context_, {slave, 6, reg, 1, &word});
  int result = NoteReply(modbus_write_register(context_, reg, word));
  probe.Finish(result);
  return result == 1 ? 1 : -1;
}

bool DeviceSession::WriteValue(int slave, int reg, int value, int count, int word_order,
                               int pause_ms) {
  std::vector<uint16_t> words = ValueToWords(value, count, word_order);
  if (words.empty()) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!IsConnectedLocked() || StopRequested({})) return false;
    SelectSlave(slave);
    return count == 0;
  }
  int sum = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    bool first = i == 0;
    bool last = i + 1 == words.size();
    int written = WriteOneRegister(slave, reg + static_cast<int>(i), words[i], first);
    if (first && written > 0 && !last) SetWritingValue(true);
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
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  writing_value_ = writing;
  ApplyPendingClose();
}

bool DeviceSession::WriteFloat(int slave, int reg, float value, int word_order, int pause_ms) {
  int written = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!IsConnectedLocked() || StopRequested({})) return false;
    uint16_t words[2];
    FloatToWords(value, word_order, words);
    if (SelectSlave(slave)) {
      TrafficProbe probe(traffic_.get(), context_, {slave, 16, reg, 2, words});
      written = NoteReply(modbus_write_registers(context_, reg, 2, words));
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

bool DeviceSession::OpenRtu(const std::string& port, int baud, char parity, int data_bits,
                            int stop_bits, int timeout_ms, std::string* error) {
  std::string problem = LineSettingsProblem(baud, parity, data_bits, stop_bits);
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  // Claimed before it is configured: a line another program holds must not
  // have its settings changed under it, and its user is told it is busy.
  claim_fd_ = ClaimSerialPort(port, error);
  if (claim_fd_ < 0) return false;
  context_ = modbus_new_rtu(port.c_str(), baud, parity, data_bits, stop_bits);
  if (!context_) {
    if (error) *error = "Cannot use serial port " + port + ": " + modbus_strerror(errno);
    DropContext();
    return false;
  }
  if (traffic_) traffic_->RtuLineOpened(port, baud, parity, data_bits, stop_bits);
  modbus_rtu_set_rts(context_, MODBUS_RTU_RTS_NONE);
  SetResponseTimeout(context_, timeout_ms);
  if (modbus_connect(context_) != 0) {
    if (error) *error = DescribePortError(port, errno);
    DropContext();
    return false;
  }
  KeepOthersOut(modbus_get_socket(context_));
  LineOpened(timeout_ms, CharacterMicroseconds(baud, parity, data_bits, stop_bits));
  return true;
}

void DeviceSession::ScanAddresses(int first_address, int last_address, int pause_ms,
                                  std::atomic<int>* found, const std::stop_token& stop) {
  for (int address = first_address; address <= last_address; ++address) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (StopRequested(stop)) return;
      failures_ = 0;
    }
    int code = IdentifyDevice(address, true, stop);
    if (code >= 0) {
      FoundDevice device{address, code};
      std::function<void(const FoundDevice&)> observer;
      {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Once stopped, the list may already be the next scan's.
        if (StopRequested(stop)) return;
        devices_.push_back(device);
        observer = found_observer_;
      }
      if (found) found->fetch_add(1);
      if (observer) observer(device);
    }
    if (!PauseUnlessStopped(pause_ms, stop)) return;
  }
}

bool DeviceSession::ConnectRtu(const std::string& port, int baud, char parity, int data_bits,
                               int stop_bits, int first_address, int last_address,
                               int timeout_ms, std::atomic<int>* found, std::stop_token stop,
                               std::string* error) {
  timeout_ms = EffectiveTimeoutMs(timeout_ms);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A stopped worker leaves the line and settings to whoever comes next.
    if (StopRequested(stop)) return false;
    failures_ = 0;
    parameters_ = {port, baud, parity, data_bits, stop_bits, first_address, last_address,
                   timeout_ms};
    CloseLocked();
    if (!OpenRtu(port, baud, parity, data_bits, stop_bits, timeout_ms, error)) return false;
  }
  ScanAddresses(first_address, last_address, timeout_ms, found, stop);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !devices_.empty();
}

bool DeviceSession::ConnectTcp(const std::string& address, int tcp_port, int timeout_ms,
                               std::atomic<int>* found, std::stop_token stop,
                               std::string* error) {
  timeout_ms = EffectiveTimeoutMs(timeout_ms);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (StopRequested(stop)) return false;
    failures_ = 0;
    parameters_ = {address, tcp_port, kTcpParity, 0, 0, 1, 1, timeout_ms};
    CloseLocked();
    if (tcp_port < 1 || tcp_port > 65535) {
      if (error) *error = "TCP port " + std::to_string(tcp_port) + " is not valid";
      return false;
    }
    context_ = modbus_new_tcp(address.c_str(), tcp_port);
    if (!context_) {
      if (error) *error = "Cannot use address " + address + ": " + modbus_strerror(errno);
      return false;
    }
    if (traffic_) traffic_->TcpLineOpened(address, tcp_port);
    SetResponseTimeout(context_, timeout_ms);
    if (modbus_connect(context_) != 0) {
      if (error) {
        *error = "Cannot connect to " + address + ":" + std::to_string(tcp_port) + ": " +
                 std::strerror(errno);
      }
      DropContext();
      return false;
    }
    LineOpened(timeout_ms, 0);
    failures_ = 0;
  }
  // Gateways answer for unit 1; the second identity register is not tried.
  int code = IdentifyDevice(1, false, stop);
  if (code >= 0) {
    std::function<void(const FoundDevice&)> observer;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (StopRequested(stop)) return false;
      devices_.push_back({1, code});
      observer = found_observer_;
    }
    if (found) found->fetch_add(1);
    if (observer) observer({1, code});
  }
  PauseUnlessStopped(timeout_ms, stop);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !devices_.empty();
}

bool DeviceSession::Reconnect(const ConnectionParameters& p, std::stop_token stop) {
  if (p.parity == kTcpParity) {
    return ConnectTcp(p.port, p.baudRate, kReconnectTcpTimeoutMs, nullptr, stop);
  }
  return ConnectRtu(p.port, p.baudRate, p.parity, p.dataBits, p.stopBits, p.minAddress,
                    p.maxAddress, p.timeoutMs, nullptr, stop);
}

bool DeviceSession::ProbeRange(const std::string& port, int baud, char parity, int data_bits,
                               int stop_bits, int first_address, int last_address,
                               std::stop_token stop, int timeout_ms) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (StopRequested(stop)) return false;
    failures_ = 0;
    CloseLocked();
    if (!OpenRtu(port, baud, parity, data_bits, stop_bits, timeout_ms, nullptr)) return false;
  }
  for (int address = first_address; address <= last_address; ++address) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (StopRequested(stop)) return false;
      failures_ = 0;
    }
    bool answered = IdentifyDevice(address, true, stop) >= 0;
    if (!PauseUnlessStopped(timeout_ms, stop)) return false;
    if (answered) return true;
  }
  return false;
}

bool DeviceSession::ChangeDeviceAddress(int old_address, int new_address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (FoundDevice& device : devices_) {
    if (device.address == old_address) {
      device.address = new_address;
      return true;
    }
  }
  return false;
}

void DeviceSession::NarrowAddressRange() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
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
  std::lock_guard<std::recursive_mutex> lock(mutex_);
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

void DeviceSession::SetLostConnectionSubscriber(engine::QueryCallbackPtr subscriber) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  lost_connection_subscriber_ = std::move(subscriber);
}

ConnectionParameters DeviceSession::Parameters() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return parameters_;
}

void DeviceSession::StoreParameters(const ConnectionParameters& parameters) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (WorkerStopRequested()) return;
  parameters_ = parameters;
}

int DeviceSession::FoundDeviceCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(devices_.size());
}

std::vector<FoundDevice> DeviceSession::Devices() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return devices_;
}

void DeviceSession::SetFoundDeviceObserver(std::function<void(const FoundDevice&)> observer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  found_observer_ = std::move(observer);
}

void DeviceSession::SetTrafficRecorder(std::shared_ptr<TrafficRecorder> recorder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  traffic_ = std::move(recorder);
}

}  // namespace modbus
