#include "modbus/manual_scan.h"

#include "modbus/scan_arguments.h"
#include "query/json_writer.h"

namespace modbus {

namespace {

constexpr char kFailurePrefix[] = "Error connecting with the given parameters\n";
constexpr int kDataBits = 8;

// The failure text ends with the request's own argument; a known reason
// (busy port, no permission, bad argument) comes on the line before it.
ScanAnswer Failed(const std::string& reason, const std::string& argument) {
  std::string text = kFailurePrefix;
  if (!reason.empty()) text += reason + "\n";
  return {false, text + argument};
}

}  // namespace

ScanAnswer RunManualScan(DeviceSession& session, ScanTaskData& task, std::stop_token stop) {
  ManualConnectArguments args;
  std::string problem;
  if (!ParseManualConnectArguments(task.argument, &args, &problem)) {
    return Failed(problem, task.argument);
  }
  task.found = 0;
  std::string error;
  bool connected =
      args.tcp ? session.ConnectTcp(args.port, args.ip_port, args.timeout, &task.found, stop,
                                    &error)
               : session.ConnectRtu(SerialDevicePath(args.port), args.baud_rate, args.parity,
                                    kDataBits, args.stop_bits, args.min_address,
                                    args.max_address, args.timeout, &task.found, stop, &error);
  if (!connected) return Failed(error, task.argument);
  query::JsonWriter json;
  json.StartObject(query::JsonWriter::Spacing::kSpaced);
  json.Key("devicesCount");
  json.Int(session.FoundDeviceCount());
  json.EndObject();
  return {true, json.Take()};
}

}  // namespace modbus
