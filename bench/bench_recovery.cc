// One silent starter coming back on a 16-starter line: the cycle that reads
// the same live block of every starter in turn (as the line overview does),
// healthy, while starter 7 is silent for 10 s, and the cycles after it
// answers again, beside the target (within 1.2x of the healthy cycle by the
// second cycle after its first reply). Simulated line at 19200 8E1 with wire
// timing, 100 ms time-out. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "modbus/device_session.h"
#include "tools/sim/testing/simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStarters = 16;
constexpr int kSilent = 7;
constexpr int kBaud = 19200;
constexpr int kTimeoutMs = 100;
constexpr int kFirstRegister = 256;
constexpr int kRegisters = 12;
constexpr auto kSilence = std::chrono::seconds(10);
constexpr int kCyclesAfter = 6;
constexpr double kTarget = 1.2;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Cycle {
  double ms = 0;
  bool silent_answered = false;
  int failures = 0;
};

Cycle ReadCycle(modbus::DeviceSession& session) {
  Cycle cycle;
  const Clock::time_point start = Clock::now();
  for (int slave = 1; slave <= kStarters; ++slave) {
    uint16_t cells[kRegisters];
    bool ok = session.ReadBlock(slave, kFirstRegister, kRegisters, cells,
                                modbus::Counting::kNone) == kRegisters;
    if (!ok) ++cycle.failures;
    if (ok && slave == kSilent) cycle.silent_answered = true;
  }
  cycle.ms = Ms(Clock::now() - start);
  return cycle;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

constexpr double kSearchTarget = 1.1;

int main() {
  std::vector<std::string> args{"--no-tcp", "--wire-timing"};
  for (int slave = 1; slave <= kStarters; ++slave) {
    args.push_back("--device");
    args.push_back(std::to_string(slave) + ":" + std::to_string(1000 + slave) + ":" +
                   std::to_string(kBaud) + ":E:1");
  }
  sim::testing::SimulatorProcess sim;
  std::string error;
  if (!sim.Start(args, &error)) {
    std::fprintf(stderr, "bench_recovery: simulator: %s\n", error.c_str());
    return 1;
  }
  modbus::DeviceSession session;
  const modbus::LineSettings line = modbus::LineSettings::Serial(sim.serial_path(), kBaud, 'E');
  Clock::time_point scan_began = Clock::now();
  modbus::Outcome connected = session.Connect(line, {1, kStarters}, kTimeoutMs);
  const double first_scan_ms = Ms(Clock::now() - scan_began);
  if (!connected.ok()) {
    std::fprintf(stderr, "bench_recovery: connect: %s\n", connected.text.c_str());
    return 1;
  }
  std::vector<double> healthy;
  for (int i = 0; i < 10; ++i) healthy.push_back(ReadCycle(session).ms);
  const double healthy_ms = Median(healthy);

  sim.Command("fault " + std::to_string(kSilent) + " silence");
  const Clock::time_point silence_began = Clock::now();
  double longest_silent = 0;
  int silent_cycles = 0;
  while (Clock::now() - silence_began < kSilence) {
    longest_silent = std::max(longest_silent, ReadCycle(session).ms);
    ++silent_cycles;
  }
  sim.Command("clear " + std::to_string(kSilent));

  std::printf("recovery: %d starters (%d 8E1, wire timing, %d ms time-out), block of %d from %d\n",
              kStarters, kBaud, kTimeoutMs, kRegisters, kFirstRegister);
  std::printf("  healthy cycle            %8.1f ms (median of %zu)\n", healthy_ms, healthy.size());
  std::printf("  starter %d silent 10 s    %8.1f ms longest of %d cycles\n", kSilent,
              longest_silent, silent_cycles);
  int first_reply = -1;
  double second_after = 0;
  for (int i = 0; i < kCyclesAfter + 8 && (first_reply < 0 || i - first_reply < kCyclesAfter);
       ++i) {
    Cycle cycle = ReadCycle(session);
    if (first_reply < 0 && cycle.silent_answered) first_reply = i;
    const int after = first_reply < 0 ? -1 : i - first_reply;
    if (after == 2) second_after = cycle.ms;
    std::printf("  back, cycle %2d           %8.1f ms  %.2fx%s%s\n", i + 1, cycle.ms,
                cycle.ms / healthy_ms, cycle.silent_answered ? "" : "  (starter 7 not read)",
                after == 0 ? "  <- its first reply" : "");
  }
  if (first_reply < 0) {
    std::printf("  starter %d never answered again\n", kSilent);
  } else {
    std::printf("  second cycle after its first reply: %.2fx the healthy cycle (target %.1fx)\n",
                second_after / healthy_ms, kTarget);
  }

  // A search right after another outage: nothing learnt of the silence may
  // slow it beyond the first search of the same line.
  sim.Command("fault " + std::to_string(kSilent) + " silence");
  const Clock::time_point again = Clock::now();
  while (Clock::now() - again < kSilence) ReadCycle(session);
  sim.Command("clear " + std::to_string(kSilent));
  scan_began = Clock::now();
  modbus::Outcome rescanned = session.Connect(line, {1, kStarters}, kTimeoutMs);
  const double rescan_ms = Ms(Clock::now() - scan_began);
  // The pages estimate a search at three time-outs per address (two
  // identification reads and the pause), the longest it can take.
  const double estimate_ms = kStarters * 3.0 * kTimeoutMs;
  std::printf(
      "  search of 1-%d right after an outage %8.1f ms (%d found): %.2fx its estimate of "
      "%.0f ms (target %.1fx); the first search took %.1f ms (%.2fx: a starter still owed "
      "a reply is listened to until twelve time-outs have passed)\n",
      kStarters, rescan_ms, rescanned.ok() ? session.FoundDeviceCount() : 0,
      rescan_ms / estimate_ms, estimate_ms, kSearchTarget, first_scan_ms,
      rescan_ms / first_scan_ms);
  return 0;
}
