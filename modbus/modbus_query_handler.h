// ModbusQueryHandler: answers the web application's Modbus commands. It owns
// the one DeviceSession, answers quick commands on the UI thread and runs
// every command that uses the session (the bus, or its lock that a scan may
// hold for a whole time-out) on a worker thread of its own that answers the
// query when done, so the main loop never waits for the bus. The commands
// that use the bus run one after another, in the order they arrived. Workers stop cooperatively:
// once a scan is cancelled or done, another scan starts, or the handler goes away, the worker sends
// no further bus request and no answer. Nothing on the main thread waits for a stopped worker: it
// finishes the request it has in flight on its own thread (holding the session alive) and is joined
// once it has ended.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "engine/message_router.h"
#include "modbus/auto_search.h"
#include "modbus/commands/device_commands.h"
#include "modbus/connection_history.h"
#include "modbus/device_session.h"
#include "modbus/outcome.h"
#include "modbus/scan_task.h"

namespace modbus {

class CommandTurn;

// Why a manual scan ended before it answered.
enum class ScanEnd { kReplaced, kCancelled, kDone };

struct ModbusHandlerOptions {
  AccessCodes access_codes;
  AutoSearchOptions auto_search;
};

// The access codes of CheckPermissionLevel from the settings file: group
// "AccessCodes", keys "Sales" (default 6047) and "Engineering" (default 9374).
AccessCodes AccessCodesFromSettings();

// How many commands that use the bus may wait for their turn or run at
// once; each holds a thread. A page that sends more gets kBusQueueFullText.
inline constexpr int kMaxWaitingBusCommands = 64;
inline constexpr char kBusQueueFullText[] =
    "Too many bus commands are waiting (64); this one was not sent";

class ModbusQueryHandler : public engine::QueryHandler {
 public:
  // Answers on |session|, which the Bus view's handler shares, and stores
  // saved connections in |history| (none: a saved connection has no id).
  ModbusQueryHandler(std::shared_ptr<DeviceSession> session,
                     std::shared_ptr<ConnectionHistory> history, ModbusHandlerOptions options);
  // A session of its own and no history, for tests: access codes from the
  // settings file, standard search.
  ModbusQueryHandler();
  explicit ModbusQueryHandler(ModbusHandlerOptions options);
  ~ModbusQueryHandler() override EXCLUDES(workers_mutex_);
  ModbusQueryHandler(const ModbusQueryHandler&) = delete;
  ModbusQueryHandler& operator=(const ModbusQueryHandler&) = delete;

  // Claims requests from frames under "vokra://webapp/" that begin with one
  // of the Modbus command names.
  bool OnQuery(std::shared_ptr<engine::Browser> browser, std::shared_ptr<engine::Frame> frame,
               int64_t query_id, const std::string& request, bool persistent,
               engine::QueryCallbackPtr callback) override;

  DeviceSession& session() { return session_; }

 private:
  struct Worker;
  using WorkerPtr = std::shared_ptr<Worker>;
  // A worker's job; its outcome (none once stopped) answers the query.
  using WorkerBody = std::function<std::optional<Outcome>(std::stop_token)>;
  using ScanSlot = WorkerPtr ModbusQueryHandler::*;

  // The worker record, not yet running.
  static WorkerPtr NewWorker(const engine::QueryCallbackPtr& callback,
                             std::shared_ptr<ScanTaskData> task);
  // Starts the worker's thread running |body| under a WorkerStopScope; when
  // the body returns, a close the session was asked for meanwhile is carried
  // out. On failure answers kHandlerState with the command's thread message.
  bool StartThread(int command, Worker& worker, const engine::QueryCallbackPtr& callback,
                   WorkerBody body);

  void StartManualScan(const std::string& argument, engine::QueryCallbackPtr callback);
  void StartAutoSearch(const std::string& argument, engine::QueryCallbackPtr callback);
  // Stops the scans of both kinds (|slot|'s kind last), puts a worker for
  // |task| in |slot| and starts |body| there. False when the thread could not
  // start (the query is answered then).
  bool StartScan(int command, ScanSlot slot, std::shared_ptr<ScanTaskData> task,
                 const engine::QueryCallbackPtr& callback, WorkerBody body)
      EXCLUDES(workers_mutex_);
  void ManualStatus(engine::QueryCallback& callback) EXCLUDES(workers_mutex_);
  void AutoStatus(engine::QueryCallback& callback) EXCLUDES(workers_mutex_);
  // Ends a scan slot without waiting for its worker. A manual scan still
  // running is answered with a failure saying why it ended; a cancel (and
  // |close|) also closes the connection, once the worker's request in flight
  // has ended.
  void EndManualScan(ScanEnd end) EXCLUDES(workers_mutex_);
  void EndAutoSearch(bool close) EXCLUDES(workers_mutex_);
  void RunCommand(int command, const std::string& argument, engine::QueryCallbackPtr callback);
  // The work of a command that uses the bus; null for other commands.
  WorkerBody BusCommandBody(int command, const std::string& argument);
  // The work of a command that only reads the session (its lock may be held
  // for a time-out) or the system; these never wait for bus commands, as
  // they never did on the main thread.
  WorkerBody UnorderedCommandBody(int command, const std::string& argument);
  void StartCommandWorker(int command, WorkerBody body, engine::QueryCallbackPtr callback);
  // Runs a command that uses the bus on a worker of its own, once every such
  // command sent before it has ended; refused while kMaxWaitingBusCommands
  // are waiting or running.
  void StartBusCommand(int command, const std::string& argument, engine::QueryCallbackPtr callback)
      EXCLUDES(workers_mutex_);
  // Keeps a started command worker (so it is stopped with the handler).
  void KeepCommandWorker(WorkerPtr worker) EXCLUDES(workers_mutex_);
  // Asks |workers| to stop, drops their answers and hands their threads over
  // to be joined once they have ended.
  static void StopAndRetire(const std::vector<WorkerPtr>& workers);

  // Shared with the workers, which may outlive the handler by their last
  // request; |session_| is the same object.
  std::shared_ptr<DeviceSession> shared_session_;
  DeviceSession& session_;
  std::shared_ptr<ConnectionHistory> history_;
  ModbusHandlerOptions options_;
  // Guards the slots, the worker list and the turn; never held while a
  // worker is stopped or joined, nor while the session's lock is taken.
  base::Mutex workers_mutex_;
  WorkerPtr manual_scan_ GUARDED_BY(workers_mutex_);
  WorkerPtr auto_search_ GUARDED_BY(workers_mutex_);
  std::vector<WorkerPtr> command_workers_ GUARDED_BY(workers_mutex_);
  // The turn of the latest command that uses the session; the next waits
  // for it.
  std::shared_ptr<CommandTurn> last_turn_ GUARDED_BY(workers_mutex_);
  // Bus commands waiting or running; shared with their workers, which count
  // themselves out when they end.
  std::shared_ptr<std::atomic<int>> waiting_bus_commands_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace modbus
