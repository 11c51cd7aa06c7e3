#include "modbus/manual_scan.h"

#include "modbus/scan_arguments.h"
#include "query/json_writer.h"

namespace modbus {

namespace {

constexpr char kFailurePrefix[] = "Error connecting with the given parameters\n";
constexpr int kDataBits = 8;

// Pages read the request's own argument from right after the first line; a
// known reason (busy port, no permission, bad argument) follows it on a line
// of its own.
ScanAnswer Failed(const std::string& reason, const std::string& argument) {
  std::string text = kFailurePrefix + argument;
  if (!reason.empty()) text += "\n" + reason;
  return {false, text};
}

// Replies hidden behind the echo of their requests are refused, so an
// echoing line finds nobody until the echo is dropped.
constexpr const char* kEchoReason =
    "The line returns each request before its reply (a converter with local echo): switch the "
    "echo off or connect with \"ignore echo\"";

}  // namespace

ScanAnswer RunManualScan(DeviceSession& session, ScanTaskData& task, std::stop_token stop) {
  Result<ManualConnectArguments> parsed = ParseManualConnectArguments(task.argument);
  if (!parsed.ok()) return Failed(parsed.outcome.text, task.argument);
  const ManualConnectArguments& args = parsed.value;
  task.found = 0;
  LineSettings line = args.tcp ? LineSettings::Tcp(args.port, args.ip_port)
                               : LineSettings::Serial(SerialDevicePath(args.port), args.baud_rate,
                                                      args.parity, args.stop_bits, kDataBits);
  if (SerialSettings* serial = line.serial()) serial->options = args.options;
  session.SetEchoStripped(args.ignore_echo);
  const ScanPace pace = args.quick_search ? ScanPace::kQuick : ScanPace::kStandard;
  Outcome connected = session.Connect(line, {args.min_address, args.max_address}, args.timeout,
                                      &task.found, stop, pace);
  if (!connected) {
    std::string reason = connected.text;
    if (reason.empty() && session.LineCondition().echo) reason = kEchoReason;
    return Failed(reason, task.argument);
  }
  query::JsonWriter json;
  json.StartObject(query::JsonWriter::Spacing::kSpaced);
  json.Key("devicesCount");
  json.Int(session.FoundDeviceCount());
  json.EndObject();
  return {true, json.Take()};
}

}  // namespace modbus
