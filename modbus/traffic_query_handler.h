// TrafficQueryHandler: the pages' commands for the communication log, the
// line statistics and the register tool.
//   BusLogRead:{"after":N,"max":M}      records numbered above N (see traffic_json.h)
//   BusLogPause:{"paused":true|false}   {"paused":...}
//   BusLogClear                         ""
//   BusStatistics                       statistics (see traffic_json.h)
//   RegisterToolRead:{"slave","function":3|4,"address","count"}     {"words":[...]}
//   RegisterToolWrite:{"slave","function":6|16,"address","words":[...],"code"}
// Register tool requests run on a worker of their own, one at a time; a write
// needs the engineering access code. Failure codes: 1 bad argument, 2 access,
// 3 not connected, 4 the bus request failed, 5 busy or no worker.
#pragma once

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "engine/message_router.h"
#include "modbus/device_session.h"
#include "modbus/traffic_log.h"

namespace modbus {

class WorkerCallback;

class TrafficQueryHandler : public engine::QueryHandler {
 public:
  // Records |session|'s requests into |log|; the session is shared with the
  // Modbus handler, so either may go first.
  TrafficQueryHandler(std::shared_ptr<DeviceSession> session, std::shared_ptr<TrafficLog> log,
                      int engineering_code);
  ~TrafficQueryHandler() override;
  TrafficQueryHandler(const TrafficQueryHandler&) = delete;
  TrafficQueryHandler& operator=(const TrafficQueryHandler&) = delete;

  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

  // The command without the frame check, for tests and benchmarks; false
  // when |request| is none of this handler's commands.
  bool Run(const std::string& request, engine::QueryCallbackPtr callback);

 private:
  void ReadLog(const std::string& argument, engine::QueryCallback& callback);
  void Pause(const std::string& argument, engine::QueryCallback& callback);
  void StartRegisterTool(bool write, const std::string& argument,
                         engine::QueryCallbackPtr callback);
  void StopWorker();

  std::shared_ptr<DeviceSession> session_;
  std::shared_ptr<TrafficLog> log_;
  int engineering_code_;
  base::Mutex worker_mutex_;
  std::shared_ptr<WorkerCallback> worker_callback_ GUARDED_BY(worker_mutex_);
  std::shared_ptr<std::atomic<bool>> worker_finished_ GUARDED_BY(worker_mutex_);
  std::jthread worker_ GUARDED_BY(worker_mutex_);
};

}  // namespace modbus
