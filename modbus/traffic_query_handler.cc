/*
 * Answers the pages' queries about bus traffic and runs the register tool. Run matches the command
 * name and splits off the argument; log and statistics commands are answered before it returns,
 * while a register tool request is checked there and then handed to a worker thread that answers
 * later. The constructor puts a recorder into the session, so the log read here is filled by the
 * session's own requests. One flag, shared by handler and worker, admits a single tool request at
 * a time, and worker_mutex_ guards the worker's three members.
 */
#include "modbus/traffic_query_handler.h"

#include <modbus/modbus.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <vector>

#include "modbus/commands/command_json.h"
#include "modbus/retired_workers.h"
#include "modbus/traffic_json.h"
#include "modbus/traffic_recorder.h"
#include "modbus/worker_callback.h"
#include "query/failure_code.h"
#include "query/json_writer.h"
#include "query/query_rule.h"

namespace modbus {
namespace {

// Same order as kCommandNames: Run compares what MatchCommand finds in that array with these
// values, so a new command goes at the same place in both.
enum Command { kLogRead, kLogPause, kLogClear, kStatistics, kToolRead, kToolWrite };
constexpr std::array<std::string_view, 6> kCommandNames = {"BusLogRead",       "BusLogPause",
                                                           "BusLogClear",      "BusStatistics",
                                                           "RegisterToolRead", "RegisterToolWrite"};

// Failure codes only the bus page reads.
constexpr int kNoAccess = 2;
constexpr int kNotConnected = 3;
constexpr int kBusFailure = 4;
// Used when BusLogRead names no "max"; a page with more to fetch asks again with the last sequence
// number it received.
constexpr size_t kDefaultReadMax = 2000;
// A larger "max" is refused with an error, not cut down to this.
constexpr size_t kLargestRead = 10000;

// Wall clock, like the times the recorder stamps on records; the last minute's statistics compare
// the two, so a steady clock would not do here.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A refused argument; the text says which member and why.
Outcome Invalid(std::string text) {
  return Outcome::Failure(query::kInvalidArgument, std::move(text));
}

// A whole-number member in [min, max]; |out| keeps its value when absent and
// not |required|.
Outcome ReadInteger(const rapidjson::Value& object, const char* name, bool required, int64_t min,
                    int64_t max, int64_t* out) {
  auto member = object.FindMember(name);
  if (member == object.MemberEnd()) {
    if (!required) return Outcome::Success();
    return Invalid(std::string("member \"") + name + "\" is missing");
  }
  // The type test has to come first, as GetInt64 may only be called on a value that holds such an
  // integer. 3.0 is parsed as a double and therefore refused.
  if (!member->value.IsInt64() || member->value.GetInt64() < min ||
      member->value.GetInt64() > max) {
    return Invalid(std::string("member \"") + name + "\" must be a whole number from " +
                   std::to_string(min) + " to " + std::to_string(max));
  }
  *out = member->value.GetInt64();
  return Outcome::Success();
}

// words.size() is the register count for both directions: a read starts with that many zeros,
// which the reply overwrites, and a write holds the values to send. code stays -1 for reads, which
// are not asked for one.
struct ToolRequest {
  int slave = 0;
  int function = 0;
  int address = 0;
  std::vector<uint16_t> words;  // read: room for count words
  int64_t code = -1;
};

// Fills |out| member by member while checking, so after a failure it is partly filled and must not
// be used.
Outcome ParseToolRequest(bool write, const std::string& argument, ToolRequest* out) {
  rapidjson::Document document;
  if (Outcome read = commands::ReadArgumentObject(argument, &document); !read) return read;
  const Result<int> slave = commands::ReadSlaveAddress(document, "slave");
  if (!slave.ok()) return slave.outcome;
  out->slave = slave.value;
  int64_t function = 0;
  int64_t address = 0;
  if (Outcome read = ReadInteger(document, "function", true, 0, 255, &function); !read) return read;
  if (Outcome read = ReadInteger(document, "address", true, 0, 65535, &address); !read) return read;
  out->function = static_cast<int>(function);
  out->address = static_cast<int>(address);
  if (!write) {
    if (function != 3 && function != 4) return Invalid("member \"function\" must be 3 or 4");
    int64_t count = 0;
    if (Outcome read = ReadInteger(document, "count", true, 1, MODBUS_MAX_READ_REGISTERS, &count);
        !read) {
      return read;
    }
    out->words.assign(count, 0);
  } else {
    // The function decides how many words may follow: 6 writes a single register, 16 a block.
    if (function != 6 && function != 16) return Invalid("member \"function\" must be 6 or 16");
    if (Outcome read = ReadInteger(document, "code", true, 0, 999999999, &out->code); !read) {
      return read;
    }
    auto words = document.FindMember("words");
    size_t most = function == 6 ? 1 : MODBUS_MAX_WRITE_REGISTERS;
    // The tests run left to right: the member must exist before its type is asked, and be an array
    // before Empty and Size apply.
    if (words == document.MemberEnd() || !words->value.IsArray() || words->value.Empty() ||
        words->value.Size() > most) {
      return Invalid("member \"words\" must be a list of 1 to " + std::to_string(most) + " words");
    }
    for (const rapidjson::Value& word : words->value.GetArray()) {
      if (!word.IsInt64() || word.GetInt64() < 0 || word.GetInt64() > 65535) {
        return Invalid("member \"words\" must hold whole numbers from 0 to 65535");
      }
      out->words.push_back(static_cast<uint16_t>(word.GetInt64()));
    }
  }
  // address + count is one past the last register. Address 65535 with one word gives 65536 and
  // passes; with two words it gives 65537 and is refused.
  if (out->address + out->words.size() > 65536) {
    return Invalid("the registers must end at or below 65535");
  }
  return Outcome::Success();
}

// Marks the worker finished before its answer leaves: a page that sends
// its next request the moment the answer arrives is not refused as
// overlapping the one just answered.
class FinishedFirst : public engine::QueryCallback {
 public:
  FinishedFirst(engine::QueryCallback& target, std::atomic<bool>& finished)
      : target_(target), finished_(finished) {}
  void Success(const std::string& response) override {
    finished_.store(true);
    target_.Success(response);
  }
  void Failure(int error_code, const std::string& error_message) override {
    finished_.store(true);
    target_.Failure(error_code, error_message);
  }

 private:
  // Both are references, so the target and the flag must outlive this object; the worker's lambda
  // holds shared pointers to them until the thread ends.
  engine::QueryCallback& target_;
  std::atomic<bool>& finished_;
};

// Takes |request| by value because the session writes the registers it read into words, which the
// answer below then lists.
void RunToolRequest(DeviceSession& session, ToolRequest request, engine::QueryCallback& answer) {
  int count = static_cast<int>(request.words.size());
  Result<int> result = session.RegisterToolRequest(request.slave, request.function, request.address,
                                                   count, request.words.data());
  // Leaves without answering once a stop is requested; the flag is then set by the worker's last
  // statement instead of by FinishedFirst.
  if (WorkerStopRequested()) return;
  if (!result.ok()) {
    // The bus page reads its own codes: no connection, or the bus failed.
    const bool connected = result.outcome.code != query::kHandlerState;
    return answer.Failure(connected ? kBusFailure : kNotConnected, result.outcome.text);
  }
  query::JsonWriter w;
  w.StartObject();
  w.Key("slave");
  w.Int(request.slave);
  w.Key("function");
  w.Int(request.function);
  w.Key("address");
  w.Int(request.address);
  w.Key("words");
  w.StartArray();
  for (uint16_t word : request.words) w.Int(word);
  w.EndArray();
  w.EndObject();
  answer.Success(w.Take());
}

}  // namespace

TrafficQueryHandler::TrafficQueryHandler(std::shared_ptr<DeviceSession> session,
                                         std::shared_ptr<TrafficLog> log, int engineering_code)
    : session_(std::move(session)), log_(std::move(log)), engineering_code_(engineering_code) {
  // Uses the member, since the parameter |session| has been moved from by now.
  session_->SetTrafficRecorder(std::make_shared<TrafficRecorder>(log_));
}

// The session is shared and may live on after this handler, so the recorder is taken out of it
// again.
TrafficQueryHandler::~TrafficQueryHandler() {
  StopWorker();
  session_->SetTrafficRecorder(nullptr);
}

void TrafficQueryHandler::StopWorker() {
  base::MutexLock lock(worker_mutex_);
  // Null until a first register tool request has been started.
  if (worker_callback_) worker_callback_->Stop();
  // Harmless when no worker was ever started: an empty jthread has no stop state and the call does
  // nothing.
  worker_.request_stop();
  // Not joined here: a request in flight ends on its own thread, which holds
  // all it uses, so the UI thread does not wait for the bus.
  if (worker_.joinable()) RetireWorkerThread(std::move(worker_), worker_finished_);
}

bool TrafficQueryHandler::OnQuery(std::shared_ptr<engine::Browser>,
                                  std::shared_ptr<engine::Frame> frame, int64_t,
                                  const std::string& request, bool,
                                  engine::QueryCallbackPtr callback) {
  // Declines queries from other frames by returning false, with the callback left unused.
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  return Run(request, std::move(callback));
}

// The callback is moved on only for the register tool, whose worker needs it after this call has
// returned; the other commands use it in place.
bool TrafficQueryHandler::Run(const std::string& request, engine::QueryCallbackPtr callback) {
  const int command = query::MatchCommand(request, kCommandNames);
  const std::string argument = query::QueryArgument(request);
  switch (command) {
    case kLogRead:
      ReadLog(argument, *callback);
      return true;
    case kLogPause:
      Pause(argument, *callback);
      return true;
    case kLogClear:
      log_->Clear();
      callback->Success("");
      return true;
    case kStatistics: {
      LineReport line = session_->LineCondition();
      callback->Success(TrafficStatisticsJson(log_->Statistics(NowMs()), &line));
    }
      return true;
    case kToolRead:
      StartRegisterTool(false, argument, std::move(callback));
      return true;
    case kToolWrite:
      StartRegisterTool(true, argument, std::move(callback));
      return true;
  }
  return false;
}

void TrafficQueryHandler::ReadLog(const std::string& argument, engine::QueryCallback& callback) {
  rapidjson::Document document;
  int64_t after = 0;
  int64_t max = kDefaultReadMax;
  Outcome read = commands::ReadArgumentObject(argument, &document);
  // Each step runs only if the one before succeeded, so the first error is the one reported.
  // Without "after" the read starts at 0, below the first number the log gives, and so at the
  // oldest record held.
  if (read) read = ReadInteger(document, "after", false, 0, INT64_MAX, &after);
  if (read) read = ReadInteger(document, "max", false, 1, kLargestRead, &max);
  if (!read) {
    return callback.Failure(query::kInvalidArgument, "Invalid BusLogRead argument: " + read.text);
  }
  // With records 8 to 12 held, after = 9 yields 10, 11 and 12.
  TrafficLog::Slice slice = log_->Since(static_cast<uint64_t>(after), static_cast<size_t>(max));
  callback.Success(TrafficSliceJson(slice, log_->paused(), log_->capacity()));
}

void TrafficQueryHandler::Pause(const std::string& argument, engine::QueryCallback& callback) {
  rapidjson::Document document;
  std::string error;
  if (!commands::ParseArgumentObject(argument, &document, &error)) {
    return callback.Failure(query::kInvalidArgument, "Invalid BusLogPause argument: " + error);
  }
  auto paused = document.FindMember("paused");
  if (paused == document.MemberEnd() || !paused->value.IsBool()) {
    return callback.Failure(
        query::kInvalidArgument,
        "Invalid BusLogPause argument: member \"paused\" must be true or false");
  }
  // Pausing only stops records from being kept; requests still count in the statistics.
  log_->SetPaused(paused->value.GetBool());
  callback.Success(paused->value.GetBool() ? "{\"paused\":true}" : "{\"paused\":false}");
}

// Refusals are answered here on the calling thread, in this order: bad argument, missing access,
// busy. A write with the wrong code is thus refused as such even while another request runs.
void TrafficQueryHandler::StartRegisterTool(bool write, const std::string& argument,
                                            engine::QueryCallbackPtr callback) {
  const char* name = write ? "RegisterToolWrite" : "RegisterToolRead";
  ToolRequest request;
  if (Outcome parsed = ParseToolRequest(write, argument, &request); !parsed) {
    return callback->Failure(query::kInvalidArgument,
                             std::string("Invalid ") + name + " argument: " + parsed.text);
  }
  if (write && request.code != engineering_code_) {
    return callback->Failure(kNoAccess, "Writing registers needs the engineering access code");
  }
  base::MutexLock lock(worker_mutex_);
  // The flag is null before the first request and false while a worker is still busy.
  if (worker_finished_ && !worker_finished_->load()) {
    return callback->Failure(query::kHandlerState,
                             "The register tool is still waiting for its last answer");
  }
  // The old worker has already set its flag, so this waits for no bus request, only for the last
  // steps after it, such as passing the answer on.
  if (worker_.joinable()) worker_.join();
  // |callback| is copied, not moved, because the catch block below still needs it.
  auto answer = std::make_shared<WorkerCallback>(callback);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    // Captures shared pointers and copies, never |this|: StopWorker may retire the thread, which
    // then runs on after the handler is gone.
    worker_ = std::jthread([session = session_, answer, finished, request](std::stop_token stop) {
      WorkerStopScope scope(stop);
      FinishedFirst finishing(*answer, *finished);
      RunToolRequest(*session, request, finishing);
      finished->store(true);  // also when stopped without an answer
    });
  } catch (const std::system_error&) {
    // The members are still those of the last finished worker, so a later request is not refused
    // as busy.
    return callback->Failure(query::kHandlerState,
                             std::string("Cannot start the ") + name + " worker");
  }
  // The worker may be done by now; its flag is shared, so the next request sees that all the same.
  worker_callback_ = std::move(answer);
  worker_finished_ = std::move(finished);
}

}  // namespace modbus
