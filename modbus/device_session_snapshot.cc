// DeviceSession: what it publishes for the UI thread (line_snapshot.h), and
// the questions answered from it or from locks never held during I/O: the
// line's parameters, latency and condition, whether a port can be used, the
// bus log's recorder.
#include <utility>

#include "modbus/device_session.h"
#include "modbus/serial_line.h"

namespace modbus {

void DeviceSession::PublishSnapshot() {
  AssertLocked();
  LineSnapshot snapshot;
  snapshot.open = context_ != nullptr;
  snapshot.serial = snapshot.open && rtu_;
  if (snapshot.serial) {
    snapshot.port = claim_path_;
    snapshot.report = rtu_->Report();
  }
  snapshot.generation = line_generation_;
  snapshot.parameters = parameters_;
  snapshot.latency = latency_;
  published_.Publish(std::move(snapshot));
}

LineSnapshot DeviceSession::Snapshot() { return published_.Read(); }

ConnectionParameters DeviceSession::Parameters() { return published_.Read().parameters; }

LatencyReport DeviceSession::SerialLatency() { return published_.Read().latency; }

LineReport DeviceSession::LineCondition() { return published_.Read().report; }

Result<int> DeviceSession::ClaimLinePort(const std::string& path) {
  AssertLocked();
  base::MutexLock claim_lock(claim_mutex_);
  Result<int> claim = ClaimSerialPort(path);
  if (!claim.ok()) return claim;
  claim_fd_ = claim.value;
  claim_path_ = path;
  claimed_port_ = path;
  return claim;
}

void DeviceSession::ReleaseLinePort() {
  AssertLocked();
  if (claim_fd_ < 0) return;
  base::MutexLock claim_lock(claim_mutex_);
  ReleaseSerialPort(claim_fd_, claim_path_);
  claim_fd_ = -1;
  claimed_port_.clear();
}

std::string DeviceSession::SerialPortProblem(const std::string& path) {
  // The caller is the UI thread: the session's own port is known without
  // its lock, and any other is not the bus, so trying it waits for nobody's
  // request.
  base::MutexLock claim_lock(claim_mutex_);
  if (!claimed_port_.empty() && claimed_port_ == path) return "";
  Result<int> claim = ClaimSerialPort(path);
  if (!claim.ok()) return claim.outcome.text;
  ReleaseSerialPort(claim.value, path);
  return "";
}

void DeviceSession::SetTrafficRecorder(std::shared_ptr<TrafficRecorder> recorder) {
  {
    base::MutexLock lock(recorder_mutex_);
    next_traffic_ = std::move(recorder);
  }
  traffic_changed_ = true;
}

void DeviceSession::AdoptTrafficRecorder() {
  AssertLocked();
  if (!traffic_changed_.exchange(false)) return;
  base::MutexLock lock(recorder_mutex_);
  traffic_ = next_traffic_;
}

}  // namespace modbus
