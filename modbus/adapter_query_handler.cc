#include "modbus/adapter_query_handler.h"

#include <rapidjson/document.h>

#include <array>
#include <string_view>

#include "query/json_argument.h"
#include "query/json_writer.h"
#include "query/query_rule.h"

namespace modbus {

namespace {

enum Command { kWatchSerialPorts, kAdapterLatency };
// Same order as Command: the index of the matched name is used as the enum value.
constexpr std::array<std::string_view, 2> kCommandNames = {"WatchSerialPorts", "AdapterLatency"};

// Changes kept for pages that ask again a little late.
constexpr size_t kKeptChanges = 32;

// A page that has seen no list yet: it is answered at once, with every port.
constexpr int64_t kSeenNothing = -1;

// {"generation":N} of a page that has seen the list up to N; kSeenNothing
// when absent or unreadable.
int64_t SeenGeneration(const std::string& argument) {
  rapidjson::Document document;
  if (!query::ParseArgumentObject(argument, &document)) return kSeenNothing;
  auto member = document.FindMember("generation");
  if (member == document.MemberEnd() || !member->value.IsInt64()) return kSeenNothing;
  return member->value.GetInt64();
}

void WritePort(query::JsonWriter& json, const platform::SerialPortInfo& port) {
  json.StartObject();
  json.Member("name", port.name);
  json.Member("path", port.path);
  json.Member("link", port.link);
  json.Member("maker", port.maker);
  json.Member("product", port.product);
  json.EndObject();
}

}  // namespace

AdapterQueryHandler::AdapterQueryHandler(std::shared_ptr<DeviceSession> session)
    : session_(std::move(session)) {
  watch_ = std::make_unique<platform::PortWatch>(
      [this](const platform::PortEvent& event) { OnPortEvent(event); });
  // The raw pointer stays valid because watch_ is declared before list_ports_ and so is destroyed
  // after it.
  list_ports_ = [watch = watch_.get()] { return watch->Ports(); };
}

AdapterQueryHandler::AdapterQueryHandler(std::shared_ptr<DeviceSession> session,
                                         PortLister list_ports)
    : session_(std::move(session)), list_ports_(std::move(list_ports)) {}

AdapterQueryHandler::~AdapterQueryHandler() = default;

bool AdapterQueryHandler::OnQuery(std::shared_ptr<engine::Browser>,
                                  std::shared_ptr<engine::Frame> frame, int64_t query_id,
                                  const std::string& request, bool,
                                  engine::QueryCallbackPtr callback) {
  if (!frame || !query::IsWebappFrame(*frame)) return false;
  switch (query::MatchCommand(request, kCommandNames)) {
    case kWatchSerialPorts:
      Watch(query_id, query::QueryArgument(request), std::move(callback));
      return true;
    case kAdapterLatency:
      callback->Success(LatencyJson(session_->SerialLatency()));
      return true;
    default:
      return false;
  }
}

void AdapterQueryHandler::Watch(int64_t query_id, const std::string& argument,
                                engine::QueryCallbackPtr callback) {
  const int64_t seen = SeenGeneration(argument);
  // Compared for inequality, not order: a number higher than the current one, say from a page that
  // outlived an earlier run, is also answered at once instead of waiting.
  if (seen != generation_) return callback->Success(PortsJson(seen));
  waiting_.push_back({query_id, std::move(callback)});
}

void AdapterQueryHandler::OnQueryCanceled(std::shared_ptr<engine::Browser>,
                                          std::shared_ptr<engine::Frame>, int64_t query_id) {
  std::erase_if(waiting_, [query_id](const Waiting& w) { return w.query_id == query_id; });
}

bool AdapterQueryHandler::IsOpenLine(const platform::SerialPortInfo& port) {
  // The line actually held, also while a search tries a port it has not
  // stored as the connection's.
  const LineSnapshot line = session_->Snapshot();
  if (!line.open || line.port.empty()) return false;
  return line.port == port.path || (!port.link.empty() && line.port == port.link);
}

void AdapterQueryHandler::OnPortEvent(const platform::PortEvent& event) {
  // The first event gets generation 1, so 0 means that nothing has changed since the start.
  PortListChange change{++generation_, event, false};
  if (event.change == platform::PortChange::kRemoved && IsOpenLine(event.port)) {
    // Its requests would only fail one time-out after another.
    change.open_line = true;
    session_->CloseSoon();
  }
  recent_.push_back(change);
  // A page more than 32 changes behind misses the oldest of them, but still gets the full current
  // port list.
  if (recent_.size() > kKeptChanges) recent_.pop_front();
  // One answer fits all waiters: each was queued because it had seen the generation before this
  // event. At generation 5 they had all seen 4 and get change 5.
  const std::string answer = PortsJson(generation_ - 1);
  std::vector<Waiting> waiting;
  // The queue is emptied before any callback runs, so a page that asks again from inside its
  // callback joins the new queue and does not disturb this loop.
  waiting.swap(waiting_);
  for (const Waiting& w : waiting) w.callback->Success(answer);
}

std::string AdapterQueryHandler::PortsJson(int64_t seen) const {
  query::JsonWriter json;
  json.StartObject();
  json.Member("generation", generation_);
  json.Key("ports");
  json.StartArray();
  for (const platform::SerialPortInfo& port : list_ports_()) WritePort(json, port);
  json.EndArray();
  json.Key("changes");
  json.StartArray();
  for (const PortListChange& change : recent_) {
    // A page that has seen nothing gets the ports without history. With seen at 3 and changes 2 to
    // 5 kept, 4 and 5 are written.
    if (seen <= kSeenNothing || change.generation <= seen) continue;
    json.StartObject();
    json.Member("action",
                change.event.change == platform::PortChange::kAdded ? "added" : "removed");
    json.Key("port");
    WritePort(json, change.event.port);
    json.Key("openLine");
    json.Bool(change.open_line);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Take();
}

std::string LatencyJson(const LatencyReport& report) {
  query::JsonWriter json;
  json.StartObject();
  json.Member("device", report.device_name);
  json.Key("lowLatency");
  json.Bool(report.low_latency);
  json.Member("latencyTimerMs", int64_t{report.latency_timer_ms});
  json.Member("advice", LatencyAdvice(report));
  json.EndObject();
  return json.Take();
}

}  // namespace modbus
