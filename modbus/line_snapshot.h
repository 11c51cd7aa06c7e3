// What the line's owner tells threads that must never wait for the bus (the
// UI thread): whether a line is open and which, its parameters, latency and
// condition. DeviceSession publishes a fresh copy each time it gives up its
// lock (after every request, every opening and closing, every change of
// parameters), under a small mutex of its own that is never held during
// I/O: a reader waits at most for one copy to be made.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "modbus/line_settings.h"
#include "modbus/rtu_exchange.h"
#include "modbus/serial_options.h"

// Marks a DeviceSession method that never waits for the session's lock, so
// the UI thread may call it. scripts/check-line-owner.py keeps both sides:
// such a method's body takes no blocking lock of the session, and a UI-thread
// query handler calls no other session method.
#define SNAPSHOT_SAFE

namespace modbus {

struct LineSnapshot {
  bool open = false;    // a serial line or a TCP connection is open
  bool serial = false;  // the open line is a serial one
  std::string port;     // the serial port held, as it was opened; empty otherwise
  uint64_t generation = 0;
  ConnectionParameters parameters;
  LatencyReport latency;  // what opening the serial line found out
  LineReport report;      // what the open serial line has shown
};

class PublishedLine {
 public:
  void Publish(LineSnapshot snapshot) EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    snapshot_ = std::move(snapshot);
  }
  LineSnapshot Read() EXCLUDES(mutex_) {
    base::MutexLock lock(mutex_);
    return snapshot_;
  }

 private:
  base::Mutex mutex_;
  LineSnapshot snapshot_ GUARDED_BY(mutex_);
};

}  // namespace modbus
