#include "modbus/modbus_query_handler.h"

#include <array>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "modbus/answer_outcome.h"
#include "modbus/command_turn.h"
#include "modbus/commands/serial_port_links_command.h"
#include "modbus/commands/serial_port_path_command.h"
#include "modbus/line_binding.h"
#include "modbus/manual_scan.h"
#include "modbus/retired_workers.h"
#include "modbus/scan_arguments.h"
#include "modbus/worker_callback.h"
#include "platform/settings.h"
#include "query/failure_code.h"
#include "query/json_writer.h"
#include "query/query_rule.h"

namespace modbus {

namespace {

// Counts a bus command out of the waiting ones however its body ends, before
// it is answered, so the page's next command finds the place free.
class CountOutOnExit {
 public:
  explicit CountOutOnExit(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {}
  ~CountOutOnExit() { count_->fetch_sub(1); }
  CountOutOnExit(const CountOutOnExit&) = delete;
  CountOutOnExit& operator=(const CountOutOnExit&) = delete;

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

// In the order they are tested: a name that begins another comes after it.
enum Command {
  kModbusConnect,
  kManualConnectQueryStatus,
  kManualConnectCancel,
  kManualConnectDone,
  kModbusAutoConnect,
  kAutoConnectQueryStatus,
  kAutoConnectCancel,
  kAutoConnectDone,
  kSaveConnectionInfo,
  kDeviceApplySettings,
  kGetDevicesJson,
  kDeviceReadValuesSafe,
  kGetSerialPorts,
  kDeviceReadValues,
  kDeviceReadMultipleValues,
  kDeviceDoReset,
  kCheckPermissionLevel,
  kDeviceStartMotor,
  kDeviceMotorCancel,
  kSubscribeLostConnection,
  kListSerialPortLinks,
  kResolveSerialPortPath,
};

constexpr std::array<std::string_view, 22> kCommandNames = {
    "ModbusConnect",
    "ManualConnect_QueryStatus",
    "ManualConnect_Cancel",
    "ManualConnect_Done",
    "ModbusAutoConnect",
    "AutoConnect_QueryStatus",
    "AutoConnect_Cancel",
    "AutoConnect_Done",
    "SaveConnectionInfo",
    "DeviceApplySettings",
    "GetDevicesJSON",
    "DeviceReadValuesSafe",
    "GetSerialPorts",
    "DeviceReadValues",
    "DeviceReadMultipleValues",
    "DeviceDoReset",
    "CheckPermissionLevel",
    "DeviceStartMotor",
    "DeviceMotorCancel",
    "SubscribeLostConnection",
    "ListSerialPortLinks",
    "ResolveSerialPortPath",
};

// The name a worker's start failure carries.
std::string WorkerName(int command) {
  switch (command) {
    case kDeviceReadValuesSafe:
      return "DeviceReadValues";
    case kGetSerialPorts:
      return "DetectComPortsThread";
    default:
      return std::string(kCommandNames[command]);
  }
}

// The answer of a manual scan stopped before it ended.
std::string ScanEndText(ScanEnd end) {
  switch (end) {
    case ScanEnd::kReplaced:
      return "The search was stopped: a new search replaced it";
    case ScanEnd::kCancelled:
      return "The search was cancelled";
    case ScanEnd::kDone:
      break;
  }
  return "The search was ended before it finished";
}

}  // namespace

AccessCodes AccessCodesFromSettings() {
  AccessCodes codes;
  codes.sales = platform::ReadSettingInt("AccessCodes", "Sales", codes.sales);
  codes.engineering = platform::ReadSettingInt("AccessCodes", "Engineering", codes.engineering);
  return codes;
}

// One worker thread with what it shares with the handler. The thread itself
// holds only the callback, the task, the session and the finished flag, never
// the Worker; a stopped Worker's thread is handed over to be joined once it
// has ended.
struct ModbusQueryHandler::Worker {
  // Shared with the thread, so StopAndRetire can stop the callback while the thread still runs.
  std::shared_ptr<WorkerCallback> callback;
  std::shared_ptr<ScanTaskData> task;  // scans only
  // Owned apart from the Worker because the thread sets it as its last step, when the Worker may
  // be gone.
  std::shared_ptr<std::atomic<bool>> finished;
  std::jthread thread;

  bool running() const { return !finished->load(); }
};

ModbusQueryHandler::ModbusQueryHandler()
    : ModbusQueryHandler(ModbusHandlerOptions{AccessCodesFromSettings(), AutoSearchOptions{}}) {}

ModbusQueryHandler::ModbusQueryHandler(ModbusHandlerOptions options)
    : ModbusQueryHandler(std::make_shared<DeviceSession>(), nullptr, std::move(options)) {}

// session_ refers to the object shared_session_ owns, so shared_session_ has to be initialised
// first and must not be reassigned.
ModbusQueryHandler::ModbusQueryHandler(std::shared_ptr<DeviceSession> session,
                                       std::shared_ptr<ConnectionHistory> history,
                                       ModbusHandlerOptions options)
    : shared_session_(std::move(session)),
      session_(*shared_session_),
      history_(std::move(history)),
      options_(std::move(options)) {}

// Empties the list and both slots under the lock, then stops the workers without it. A thread may
// outlive the handler, as it holds its own reference to the session. Empty slots are skipped
// because StopAndRetire dereferences every entry.
ModbusQueryHandler::~ModbusQueryHandler() {
  std::vector<WorkerPtr> workers;
  {
    base::MutexLock lock(workers_mutex_);
    workers.swap(command_workers_);
    if (manual_scan_) workers.push_back(std::move(manual_scan_));
    if (auto_search_) workers.push_back(std::move(auto_search_));
  }
  StopAndRetire(workers);
}

// Entries must not be null. The stop request goes first, while the Worker still owns the thread;
// after the move the Worker has none left.
void ModbusQueryHandler::StopAndRetire(const std::vector<WorkerPtr>& workers) {
  for (const WorkerPtr& worker : workers) {
    worker->thread.request_stop();
    worker->callback->Stop();
    RetireWorkerThread(std::move(worker->thread), worker->finished);
  }
}

// Returns false, with the callback unused, for a missing frame, a frame that is not the webapp's,
// or an unknown command. A true result only means the command was taken: a worker may answer much
// later.
bool ModbusQueryHandler::OnQuery(std::shared_ptr<engine::Browser> browser,
                                 std::shared_ptr<engine::Frame> frame, int64_t query_id,
                                 const std::string& request, bool persistent,
                                 engine::QueryCallbackPtr callback) {
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  int command = query::MatchCommand(request, kCommandNames);
  if (command < 0) return false;
  RunCommand(command, query::QueryArgument(request), std::move(callback));
  return true;
}

void ModbusQueryHandler::RunCommand(int command, const std::string& argument,
                                    engine::QueryCallbackPtr callback) {
  switch (command) {
    case kModbusConnect:
      return StartManualScan(argument, std::move(callback));
    case kManualConnectQueryStatus:
      return ManualStatus(*callback);
    case kManualConnectCancel:
      EndManualScan(ScanEnd::kCancelled);
      return callback->Success("");
    case kManualConnectDone:
      EndManualScan(ScanEnd::kDone);
      return callback->Success("");
    case kModbusAutoConnect:
      return StartAutoSearch(argument, std::move(callback));
    case kAutoConnectQueryStatus:
      return AutoStatus(*callback);
    case kAutoConnectCancel:
      EndAutoSearch(true);
      return callback->Success("");
    case kAutoConnectDone:
      EndAutoSearch(false);
      return callback->Success("");
    case kSubscribeLostConnection:
      return session_.SetLostConnectionSubscriber([callback = std::move(callback)] {
        callback->Failure(query::kConnectionFailure, "Connection interrupted");
      });
    case kCheckPermissionLevel:
      return AnswerOutcome(CheckPermissionLevel(options_.access_codes, argument), *callback);
    case kListSerialPortLinks:
      return AnswerOutcome(ListSerialPortLinks(), *callback);
    case kResolveSerialPortPath:
      return AnswerOutcome(ResolveSerialPortPath(argument), *callback);
    case kGetSerialPorts:
    case kGetDevicesJson:
    case kSaveConnectionInfo:
      return StartCommandWorker(command, UnorderedCommandBody(command, argument),
                                std::move(callback));
    default:
      return StartBusCommand(command, argument, std::move(callback));
  }
}

// The page's query stays open for the whole scan: the worker answers it with the result of
// RunManualScan, while ManualStatus reads the count from the same task object. The body holds the
// session and the task but not the handler, which may be gone before the scan ends.
void ModbusQueryHandler::StartManualScan(const std::string& argument,
                                         engine::QueryCallbackPtr callback) {
  auto task = std::make_shared<ScanTaskData>();
  task->argument = argument;
  StartScan(kModbusConnect, &ModbusQueryHandler::manual_scan_, task, callback,
            [session = shared_session_, task](std::stop_token stop) -> std::optional<Outcome> {
              ScanAnswer result = RunManualScan(*session, *task, stop);
              if (result.success) return Outcome::Success(std::move(result.text));
              return Outcome::Failure(query::kConnectionFailure, std::move(result.text));
            });
}

// Checks the argument and the port before StartScan, so a refused request leaves a running scan
// alone.
void ModbusQueryHandler::StartAutoSearch(const std::string& argument,
                                         engine::QueryCallbackPtr callback) {
  Result<std::string> port = ParseAutoConnectPort(argument);
  if (!port.ok()) {
    // Pages have always read this refusal as a connection failure.
    return callback->Failure(query::kConnectionFailure,
                             "Automatic search not started: " + port.outcome.text);
  }
  // The search would only find nobody on a port it cannot open.
  const std::string problem = shared_session_->SerialPortProblem(SerialDevicePath(port.value));
  if (!problem.empty()) {
    return callback->Failure(query::kConnectionFailure, "Automatic search not started: " + problem);
  }
  auto task = std::make_shared<ScanTaskData>();
  task->argument = argument;
  // The search answers now; its progress is asked for.
  bool started = StartScan(
      kModbusAutoConnect, &ModbusQueryHandler::auto_search_, task, callback,
      [session = shared_session_, options = options_.auto_search, task,
       port_path = SerialDevicePath(port.value)](std::stop_token stop) -> std::optional<Outcome> {
        RunAutoSearch(*session, port_path, *task, options, stop);
        // No outcome, because the query is answered right after the start; a second answer must
        // not follow.
        return std::nullopt;
      });
  // When the start failed, StartThread has already answered with the failure.
  if (started) callback->Success("Autoconnect started");
}

bool ModbusQueryHandler::StartScan(int command, ScanSlot slot, std::shared_ptr<ScanTaskData> task,
                                   const engine::QueryCallbackPtr& callback, WorkerBody body) {
  // A scan of either kind still running would fight the new one over the
  // line and its device list: stop it.
  if (slot == &ModbusQueryHandler::manual_scan_) {
    // No close is asked for here or below, as the new scan uses the same session.
    EndAutoSearch(false);
    EndManualScan(ScanEnd::kReplaced);
  } else {
    EndManualScan(ScanEnd::kReplaced);
    EndAutoSearch(false);
  }
  WorkerPtr worker = NewWorker(callback, std::move(task));
  // In the slot before it runs, so status queries see it from the start.
  {
    base::MutexLock lock(workers_mutex_);
    this->*slot = worker;
  }
  if (StartThread(command, *worker, callback, std::move(body))) return true;
  base::MutexLock lock(workers_mutex_);
  // The lock was free during the start, so another scan may have taken the slot; only this worker
  // is removed.
  if (this->*slot == worker) (this->*slot).reset();
  return false;
}

// Copies the task pointer under the lock and reads the count after it; the copy keeps the task
// alive if the scan is ended meanwhile. A finished scan stays in its slot until it is ended, so
// its final count can still be read.
void ModbusQueryHandler::ManualStatus(engine::QueryCallback& callback) {
  std::shared_ptr<ScanTaskData> task;
  {
    base::MutexLock lock(workers_mutex_);
    if (manual_scan_) task = manual_scan_->task;
  }
  if (!task) {
    return callback.Failure(query::kHandlerState, "There is no active manualconnection");
  }
  query::JsonWriter json;
  json.StartObject(query::JsonWriter::Spacing::kSpaced);
  json.Key("foundDevices");
  json.Int(task->found.load());
  json.EndObject();
  callback.Success(json.Take());
}

// Unlike ManualStatus, this reports a search only while its thread has not finished, so a
// completed search gets the failure answer and not a last progress value.
void ModbusQueryHandler::AutoStatus(engine::QueryCallback& callback) {
  std::shared_ptr<ScanTaskData> task;
  {
    base::MutexLock lock(workers_mutex_);
    // The search empties its slot when it ends.
    if (auto_search_ && auto_search_->running()) task = auto_search_->task;
  }
  if (!task) return callback.Failure(query::kHandlerState, "There is no active autoconnection");
  // The progress keeps its single-precision value, with six decimals.
  query::JsonWriter json;
  json.StartObject(query::JsonWriter::Spacing::kSpaced);
  json.Key("percent");
  json.Fixed6(static_cast<double>(task->progress.load()));
  json.Key("phase");
  json.Int(task->phase.load());
  json.Key("foundDevices");
  json.Int(task->found.load());
  json.EndObject();
  callback.Success(json.Take());
}

// Takes the worker out of the slot under the lock, so two calls cannot end the same scan, and does
// nothing when the slot is empty.
void ModbusQueryHandler::EndManualScan(ScanEnd end) {
  WorkerPtr worker;
  {
    base::MutexLock lock(workers_mutex_);
    worker = std::move(manual_scan_);
  }
  if (!worker) return;
  // A scan still running would never answer once stopped: its page would
  // wait for ever. (If it has just answered, the router drops this one.)
  if (worker->running()) worker->callback->Failure(query::kHandlerState, ScanEndText(end));
  // Only after the failure above: this stops the callback that carries it.
  StopAndRetire({worker});
  // Done keeps the connection, and a replaced scan leaves the line to the next one. Cancelling
  // asks for the close even when the scan has already finished, unlike EndAutoSearch.
  if (end == ScanEnd::kCancelled) session_.CloseSoon();
}

void ModbusQueryHandler::EndAutoSearch(bool close) {
  WorkerPtr worker;
  {
    base::MutexLock lock(workers_mutex_);
    worker = std::move(auto_search_);
  }
  if (!worker) return;
  // A search that already ended has emptied its slot: nothing to cancel.
  bool was_running = worker->running();
  // The running state is read before this, as the thread may finish at any moment once stopped.
  StopAndRetire({worker});
  if (close && was_running) session_.CloseSoon();
}

ModbusQueryHandler::WorkerBody ModbusQueryHandler::BusCommandBody(int command,
                                                                  const std::string& argument) {
  // The thread keeps the session alive (StartThread).
  DeviceSession& session = session_;
  switch (command) {
    case kDeviceApplySettings:
      return [&session, argument](std::stop_token stop) {
        return DeviceApplySettings(session, argument, stop);
      };
    case kDeviceReadValuesSafe:
      return [&session, argument](std::stop_token stop) {
        return DeviceReadValuesSafe(session, argument, stop);
      };
    case kDeviceReadMultipleValues:
      return [&session, argument](std::stop_token stop) {
        return DeviceReadMultipleValues(session, argument, stop);
      };
    case kDeviceDoReset:
      return [&session, argument](std::stop_token stop) {
        return DeviceDoReset(session, argument, stop);
      };
    case kDeviceReadValues:
      // This body and the two below take no stop token; after a stop StartThread still withholds
      // their outcome.
      return [&session, argument](std::stop_token) -> std::optional<Outcome> {
        return DeviceReadValues(session, argument);
      };
    case kDeviceStartMotor:
      return [&session, argument](std::stop_token) -> std::optional<Outcome> {
        return DeviceStartMotor(session, argument);
      };
    case kDeviceMotorCancel:
      return [&session, argument](std::stop_token) -> std::optional<Outcome> {
        return DeviceMotorCancel(session, argument);
      };
    default:
      return nullptr;
  }
}

ModbusQueryHandler::WorkerBody ModbusQueryHandler::UnorderedCommandBody(
    int command, const std::string& argument) {
  DeviceSession& session = session_;  // kept alive by the thread (StartThread)
  switch (command) {
    case kGetSerialPorts:
      return [](std::stop_token stop) { return GetSerialPorts(stop); };
    case kGetDevicesJson:
      return [&session](std::stop_token) -> std::optional<Outcome> {
        return Outcome::Success(session.DevicesJson());
      };
    case kSaveConnectionInfo:
      // Copies the shared pointer, so the history lives as long as the body that passes its raw
      // pointer on; it may be null.
      return [&session, argument, history = history_](std::stop_token) {
        return std::optional<Outcome>(SaveConnectionInfo(session, history.get(), argument));
      };
    default:
      return nullptr;
  }
}

void ModbusQueryHandler::StartCommandWorker(int command, WorkerBody body,
                                            engine::QueryCallbackPtr callback) {
  WorkerPtr worker = NewWorker(callback, nullptr);
  if (StartThread(command, *worker, callback, std::move(body))) {
    KeepCommandWorker(std::move(worker));
  }
}

void ModbusQueryHandler::StartBusCommand(int command, const std::string& argument,
                                         engine::QueryCallbackPtr callback) {
  WorkerBody command_body = BusCommandBody(command, argument);
  if (!command_body) return;
  std::shared_ptr<std::atomic<int>> waiting = waiting_bus_commands_;
  static_assert(kMaxWaitingBusCommands == 64, "kBusQueueFullText names the bound");
  if (waiting->fetch_add(1) >= kMaxWaitingBusCommands) {
    waiting->fetch_sub(1);
    return callback->Failure(query::kHandlerState, kBusQueueFullText);
  }
  auto turn = std::make_shared<CommandTurn>();
  std::shared_ptr<CommandTurn> previous;
  {
    base::MutexLock lock(workers_mutex_);
    previous = std::exchange(last_turn_, turn);
  }
  WorkerBody body = [previous, turn, waiting, session = shared_session_,
                     command_body =
                         std::move(command_body)](std::stop_token stop) -> std::optional<Outcome> {
    CountOutOnExit count_out(waiting);
    FinishTurnOnExit finish(turn);
    if (previous && !previous->WaitUntilFinished(stop)) return std::nullopt;
    // The command keeps to the line open as it starts (line_binding.h).
    LineBinding binding(*session);
    return command_body(stop);
  };
  WorkerPtr worker = NewWorker(callback, nullptr);
  if (!StartThread(command, *worker, callback, std::move(body))) {
    turn->Finish();  // the next command must not wait for one that never ran
    waiting->fetch_sub(1);
    return;
  }
  KeepCommandWorker(std::move(worker));
}

void ModbusQueryHandler::KeepCommandWorker(WorkerPtr worker) {
  std::vector<WorkerPtr> ended;
  {
    base::MutexLock lock(workers_mutex_);
    // Hand over workers that have answered, so the list stays short.
    for (auto it = command_workers_.begin(); it != command_workers_.end();) {
      if ((*it)->running()) {
        ++it;
      } else {
        ended.push_back(std::move(*it));
        it = command_workers_.erase(it);
      }
    }
    command_workers_.push_back(std::move(worker));
  }
  StopAndRetire(ended);
}

ModbusQueryHandler::WorkerPtr ModbusQueryHandler::NewWorker(
    const engine::QueryCallbackPtr& callback, std::shared_ptr<ScanTaskData> task) {
  auto worker = std::make_shared<Worker>();
  worker->callback = std::make_shared<WorkerCallback>(callback);
  worker->task = std::move(task);
  // Starts as false, so a scan placed in its slot before its thread runs already counts as
  // running.
  worker->finished = std::make_shared<std::atomic<bool>>(false);
  return worker;
}

// Runs the body on a new thread and answers with its outcome, unless there is none or a stop was
// requested. The thread captures shared pointers and never the Worker, which may be retired while
// it runs. Returns false, after answering with a failure, when the thread cannot be created.
bool ModbusQueryHandler::StartThread(int command, Worker& worker,
                                     const engine::QueryCallbackPtr& callback, WorkerBody body) {
  try {
    worker.thread =
        std::jthread([answer = worker.callback, finished = worker.finished,
                      session = shared_session_, body = std::move(body)](std::stop_token stop) {
          {
            WorkerStopScope scope(stop);
            std::optional<Outcome> outcome = body(stop);
            // A stopped worker never answers.
            if (outcome && !stop.stop_requested()) AnswerOutcome(*outcome, *answer);
          }
          session->ApplyPendingClose();
          // Last, so whoever sees the flag set knows that the answer and the pending close have
          // been dealt with.
          finished->store(true);
        });
    return true;
  } catch (const std::system_error&) {
    worker.finished->store(true);
    callback->Failure(query::kHandlerState,
                      "Modbus_binding: Error creating " + WorkerName(command) + " thread");
    return false;
  }
}

}  // namespace modbus
