// How a worker thread is told to stop: a scope binds its stop token to the
// thread, so that every session operation made there can honour it without
// the token being passed through each call.
#pragma once

#include <stop_token>

namespace modbus {

// While alive, binds |stop| to the calling thread: every session operation
// made on this thread checks it under the session lock and, once stop is
// requested, sends nothing more to the bus (reads and writes fail),
// changes neither the stored parameters nor the device list, and cuts its
// pauses short. Workers create one at their start.
class WorkerStopScope {
 public:
  explicit WorkerStopScope(std::stop_token stop);
  ~WorkerStopScope();
  WorkerStopScope(const WorkerStopScope&) = delete;
  WorkerStopScope& operator=(const WorkerStopScope&) = delete;

 private:
  friend bool WorkerStopRequested();
  std::stop_token stop_;
  WorkerStopScope* previous_;
};

// True when a WorkerStopScope of the calling thread has been asked to stop.
bool WorkerStopRequested();

// True when |stop| or the calling thread's worker stop is requested.
bool StopRequested(const std::stop_token& stop);

// Sleeps |ms| milliseconds, or less once |stop| or the calling thread's
// worker stop is requested. False when cut short.
bool PauseUnlessStopped(int ms, const std::stop_token& stop = {});

}  // namespace modbus
