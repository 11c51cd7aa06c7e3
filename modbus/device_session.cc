// DeviceSession's lock, closing the line, and the state it keeps for its
// users (parameters, device list, subscribers).
#include "modbus/device_session.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cassert>
#include <utility>

#include "modbus/serial_line.h"
#include "query/json_writer.h"

namespace modbus {

DeviceSession::Lock::Lock(DeviceSession& session) : session_(session) {
  session_.mutex_.Lock();
  session_.lock_owner_ = std::this_thread::get_id();
  session_.AdoptTrafficRecorder();
}

DeviceSession::Lock::Lock(DeviceSession& session, std::adopt_lock_t) : session_(session) {
  session_.lock_owner_ = std::this_thread::get_id();
  session_.AdoptTrafficRecorder();
}

DeviceSession::Lock::~Lock() {
  // A close asked for while the holder worked waits for its whole operation
  // (all words of a value), then comes before anyone else uses the line.
  session_.ApplyPendingCloseLocked();
  session_.PublishSnapshot();
  LostConnectionNotice notice;
  if (std::exchange(session_.lost_notice_due_, false)) {
    base::MutexLock subscriber_lock(session_.subscriber_mutex_);
    notice = session_.lost_connection_subscriber_;
  }
  session_.lock_owner_ = std::thread::id();
  session_.mutex_.Unlock();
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
  {
    // The closing line's devices are gone for the pages at once, also while
    // a request in flight keeps the line open a little longer.
    base::MutexLock devices_lock(devices_mutex_);
    devices_.clear();
  }
  if (!mutex_.TryLock()) return;
  Lock lock(*this, std::adopt_lock);
  ApplyPendingCloseLocked();
}

void DeviceSession::ApplyPendingClose() {
  Lock lock(*this);
  ApplyPendingCloseLocked();
}

void DeviceSession::ApplyPendingCloseLocked() {
  AssertLocked();
  if (close_pending_) CloseLocked();
}

bool DeviceSession::CloseLocked() {
  AssertLocked();
  close_pending_ = false;
  {
    base::MutexLock devices_lock(devices_mutex_);
    devices_.clear();
  }
  if (!context_) return false;
  NextLineGeneration();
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
  tcp_.reset();
  ReleaseLinePort();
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
  // A command that started on a line another command has since replaced
  // sees no connection: none of its requests may reach the new line.
  if (!CheckLineBinding().ok()) return false;
  if (failures_ < kFailureThreshold) return true;
  // Told once the lock is released (see Lock), so the subscriber may use the
  // session.
  lost_notice_due_ = true;
  CloseLocked();
  return false;
}

bool DeviceSession::ChangeDeviceAddress(int old_address, int new_address) {
  {
    Lock lock(*this);
    if (rtu_) rtu_->DeviceMoved(old_address, new_address);
  }
  base::MutexLock lock(devices_mutex_);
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
  base::MutexLock devices_lock(devices_mutex_);
  for (const FoundDevice& device : devices_) {
    lowest = std::min(lowest, device.address);
    highest = std::max(highest, device.address);
  }
  parameters_.min_address = lowest;
  parameters_.max_address = highest;
}

std::string DeviceSession::DevicesJson() {
  base::MutexLock lock(devices_mutex_);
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
  base::MutexLock lock(subscriber_mutex_);
  lost_connection_subscriber_ = std::move(subscriber);
}

void DeviceSession::StoreParameters(const ConnectionParameters& parameters) {
  Lock lock(*this);
  if (WorkerStopRequested()) return;
  parameters_ = parameters;
}

int DeviceSession::FoundDeviceCount() {
  base::MutexLock lock(devices_mutex_);
  return static_cast<int>(devices_.size());
}

std::vector<FoundDevice> DeviceSession::Devices() {
  base::MutexLock lock(devices_mutex_);
  return devices_;
}

void DeviceSession::SetFoundDeviceObserver(std::function<void(const FoundDevice&)> observer) {
  Lock lock(*this);
  found_observer_ = std::move(observer);
}

}  // namespace modbus
