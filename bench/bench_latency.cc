// What the low-latency setting changes on a pseudo-terminal: whether the
// flag is taken, what trying it (and reading the converter's timer) costs
// once per open, and one-register reads at 19200 baud with wire timing,
// with and without the attempt. A pseudo-terminal has no serial driver, so
// it refuses the flag; USB converters are where it matters (their latency
// timer holds every reply up to 16 ms by default).
#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "modbus/serial_options.h"
#include "tools/sim/testing/simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 19200;
constexpr int kRegister = 768;
constexpr int kReads = 300;
constexpr int kAttempts = 2000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Median milliseconds of |kReads| reads on a fresh context of |port|; with
// |low_latency| the flag is tried first, as the session does on opening.
double MedianReadMs(const std::string& port, bool low_latency, bool* taken) {
  modbus_t* context = modbus_new_rtu(port.c_str(), kBaud, 'E', 8, 1);
  if (!context || modbus_connect(context) != 0) {
    std::fprintf(stderr, "cannot open %s\n", port.c_str());
    if (context) modbus_free(context);
    return -1;
  }
  modbus_set_slave(context, 1);
  modbus_set_response_timeout(context, 0, 500000);
  if (low_latency) *taken = modbus::SetLowLatency(modbus_get_socket(context));
  std::vector<double> ms;
  uint16_t word = 0;
  for (int i = 0; i < kReads; ++i) {
    const auto begin = Clock::now();
    if (modbus_read_input_registers(context, kRegister, 1, &word) == 1) {
      ms.push_back(Ms(Clock::now() - begin));
    }
  }
  modbus_close(context);
  modbus_free(context);
  if (ms.empty()) return -1;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Microseconds one CheckLatency call takes on the open |port|.
double AttemptMicroseconds(const std::string& port) {
  modbus_t* context = modbus_new_rtu(port.c_str(), kBaud, 'E', 8, 1);
  if (!context || modbus_connect(context) != 0) return -1;
  const auto begin = Clock::now();
  for (int i = 0; i < kAttempts; ++i) modbus::CheckLatency(modbus_get_socket(context), port);
  const double us = Ms(Clock::now() - begin) * 1000.0 / kAttempts;
  modbus_close(context);
  modbus_free(context);
  return us;
}

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  std::string error;
  if (!simulator.Start({"--no-tcp", "--wire-timing", "--device", "1:1234:19200:E:1"}, &error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  const std::string port = simulator.serial_path();
  bool taken = false;
  const double without = MedianReadMs(port, false, nullptr);
  const double with = MedianReadMs(port, true, &taken);
  const modbus::LatencyReport report = modbus::CheckLatency(-1, port);
  std::printf("low latency on a pseudo-terminal: flag %s, converter timer %s\n",
              taken ? "taken" : "refused", report.latency_timer_ms < 0 ? "none" : "present");
  std::printf("  trying the flag and reading the timer: %.1f us, once per open\n",
              AttemptMicroseconds(port));
  std::printf("  one-register read at %d baud, median of %d: %.2f ms without, %.2f ms with\n",
              kBaud, kReads, without, with);
  return without > 0 && with > 0 ? 0 : 1;
}
