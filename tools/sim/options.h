// Command line of tolvastra-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

// kDuplicate sends the reply twice, kNoise puts stray bytes before it.
enum class FaultKind { kSilence, kLate, kBadCrc, kException, kTruncated, kDuplicate, kNoise };

// Address 0 stands for the TCP units only ("tcp" on the command line); a
// numeric address also covers the TCP unit of that number.
// The widest single value: a read of more registers is a block.
constexpr int kLongestValueWords = 4;

struct FaultSpec {
  int address = 0;
  FaultKind kind = FaultKind::kSilence;
  std::optional<int> reg;  // only requests that touch this register
  // "ms=N": the delay of a late reply, or the gap before a duplicate's copy;
  // unset means --late-ms, or 20 ms for a duplicate.
  std::optional<int> delay_ms;
  // "writes": only writes (06, 16) meet the fault, so a value can be read back.
  bool writes_only = false;
  // "blocks": only reads of more than kLongestValueWords registers meet it,
  // as on a model that reads no more than one value at a time.
  bool blocks_only = false;
};

struct DeviceSpec {
  int address = 1;
  std::optional<int> id_code;
  std::optional<int> baud;
  std::optional<char> parity;
  std::optional<int> stop_bits;
  std::string profile;  // model; empty: by id code, else the default model
  std::optional<int> id_register;
};

struct TcpDeviceSpec {
  std::optional<int> id_code;
  std::string profile;
  std::optional<int> unit;  // unit id behind the gateway; default: its place in the list
};

struct SimOptions {
  bool help = false;
  bool serial = true;
  std::string pty_link;
  bool tcp = true;
  int tcp_port = 0;
  std::vector<DeviceSpec> devices;
  std::vector<TcpDeviceSpec> tcp_devices;
  bool control = true;  // read control commands on standard input
  bool wire_timing = false;
  int late_ms = 1500;
  int tcp_idle_s = 0;  // a TCP connection idle this long is closed; 0: never
  bool echo = false;   // the line returns every request's bytes before the reply
  std::vector<FaultSpec> faults;
  std::string profiles_dir;
};

// Parses argv (without the program name). On failure returns nullopt and sets
// |error| to a message naming the bad argument.
std::optional<SimOptions> ParseOptions(const std::vector<std::string>& args, std::string* error);

// "ADDR:IDCODE[:BAUD[:PARITY[:STOP]]][,profile=MODEL][,idreg=4096]"
std::optional<DeviceSpec> ParseDeviceSpec(const std::string& text, std::string* error);

// "ADDR KIND [REG] [ms=N]" split into words, as on the command line or the control input.
std::optional<FaultSpec> ParseFault(const std::vector<std::string>& words, std::string* error);

// Number in decimal or 0x hexadecimal; nullopt when not a number.
std::optional<long> ParseNumber(const std::string& text);

std::vector<std::string> Split(const std::string& text, char separator);

std::string UsageText();

}  // namespace sim
