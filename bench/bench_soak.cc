// Soak: the dashboard's read loop (DeviceReadValuesSafe with every live value
// of a VSX-30, as the dashboard page sends it) against the simulator at 19200
// baud with wire timing, while faults come and go at random on the registers
// it reads: silence, late replies 1.1 to 10 time-outs after the request, bad
// checksums, exception replies, cut-off replies, replies sent twice 5 to 50 ms
// apart and noise before replies; every tenth cycle a 2-word setting is
// written and the connection closed at a random moment of it; every tenth
// cycle (another one) a command bound to the line writes two settings while
// another command connects to a second line at a random moment; every cycle
// the register tool reads some of the values. Every register holds a value
// of its own, so a reply taken for the wrong request shows as a wrong value.
// A thread standing in for the UI thread asks the session what a page may
// ask of it meanwhile (line condition, latency, device list), and the
// longest such wait is printed.
//
//   bench_soak [--seconds N] [--seed N]      (default 600 s)
//
// Prints the reads, the failures reported, the wrong values reported as
// success (must be 0), lost connections, and the memory of this process and
// the simulator at the start and at the end.
#include <rapidjson/document.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/dashboard_bench_setup.h"
#include "modbus/line_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 100;
constexpr int kLateMs = 150;  // with the wire time, about 60 ms after the time-out

using LiveValue = bench::DashboardValue;

// The live values of webapp/profiles/VSX-30.json and its energy counter,
// all in MSW order.
const std::vector<LiveValue> kDashboard = [] {
  std::vector<LiveValue> values(bench::kVsxDashboard.begin(),
                                bench::kVsxDashboard.begin() + bench::kVsxLiveValueCount);
  values.push_back({"energy", 280, 4, "UINT"});
  return values;
}();

// "late" replies come 1.1 to 10 time-outs after the request, "duplicate"
// copies 5 to 50 ms after the reply, "noise" puts stray bytes before it.
const char* const kFaultKinds[] = {"silence",   "late",      "badcrc", "exception",
                                   "truncated", "duplicate", "noise"};

// The extra word a fault of |kind| takes ("ms=N"), drawn from |random|.
std::string FaultDelay(const std::string& kind, std::mt19937& random) {
  if (kind == "late") {
    std::uniform_int_distribution<int> late(kTimeoutMs * 11 / 10, kTimeoutMs * 10);
    return " ms=" + std::to_string(late(random));
  }
  if (kind == "duplicate") {
    std::uniform_int_distribution<int> gap(5, 50);
    return " ms=" + std::to_string(gap(random));
  }
  return "";
}

std::string ReadArgument() {
  return bench::DashboardArgument(kDashboard, R"("abortOnFail":false,)");
}

// Resident memory of process |pid| in KiB, from /proc.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Tally {
  long cycles = 0;
  long reads = 0;
  long successes = 0;
  long failures = 0;
  long wrong = 0;
  long command_failures = 0;
  long reconnects = 0;
  long tool_reads = 0;
  long tool_wrong = 0;
};

// Values of one answer by key; false when the answer is not a list.
bool ParseAnswer(const std::string& text, std::map<std::string, double>* values,
                 std::vector<std::string>* failed) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError() || !document.IsArray()) return false;
  for (const auto& item : document.GetArray()) {
    std::string key = item["key"].GetString();
    if (std::string(item["success"].GetString()) == "true" && item.HasMember("value")) {
      (*values)[key] = item["value"].GetDouble();
    } else {
      failed->push_back(key);
    }
  }
  return true;
}

// Pins every word the dashboard reads to a value no other word holds.
bool PinRegisters(sim::testing::SimulatorProcess& simulator) {
  for (const LiveValue& v : kDashboard) {
    for (int i = 0; i < v.length; ++i) {
      int word = 1000 + v.address + i;
      if (std::string(v.format) == "FLOAT") word = i == 0 ? 0x4216 : 0x1000 + v.address;
      std::string answer =
          simulator.Command("set 1 " + std::to_string(v.address + i) + " " + std::to_string(word));
      if (answer != "ok") return false;
    }
  }
  return true;
}

// Changes the faults at random moments until |done|.
void InjectFaults(sim::testing::SimulatorProcess& simulator, unsigned seed,
                  const std::atomic<bool>& done, std::atomic<long>& injected) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_ms(200, 2000);
  std::uniform_int_distribution<int> kind(0, std::size(kFaultKinds) - 1);
  std::uniform_int_distribution<int> value(0, std::size(kDashboard) - 1);
  std::uniform_int_distribution<int> how_many(0, 2);
  while (!done) {
    simulator.Command("clear 1");
    for (int n = how_many(random); n > 0; --n) {
      const LiveValue& target = kDashboard[value(random)];
      const std::string fault = kFaultKinds[kind(random)];
      simulator.Command("fault 1 " + fault + " " + std::to_string(target.address) +
                        FaultDelay(fault, random));
      ++injected;
    }
    auto until = Clock::now() + std::chrono::milliseconds(pause_ms(random));
    while (!done && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  simulator.Command("clear 1");
}

bool Connect(modbus::DeviceSession& session, const std::string& port) {
  return bench::ConnectVsx(session, port, kTimeoutMs);
}

// A 2-word setting (register 783, an unsigned value, most significant word
// first) written with a close asked for at a random moment, from before its
// first word to after its last: the device must hold a whole value, the old
// one or the new one.
constexpr int kSettingRegister = 783;
constexpr int kWriteEveryCycles = 10;

struct WriteTally {
  long writes = 0;
  long half_values = 0;
};

long HeldSetting(sim::testing::SimulatorProcess& simulator) {
  auto word = [&](int reg) {
    std::string answer = simulator.Command("get 1 " + std::to_string(reg));
    return answer.rfind("value ", 0) == 0 ? std::atol(answer.c_str() + 6) : -1L;
  };
  return word(kSettingRegister) * 65536 + word(kSettingRegister + 1);
}

void WriteAndClose(modbus::DeviceSession& session, sim::testing::SimulatorProcess& simulator,
                   std::mt19937& random, WriteTally& tally) {
  std::uniform_int_distribution<int> close_after_ms(0, 40);
  std::uniform_int_distribution<int> value(1, 99999);
  const long before = HeldSetting(simulator);
  const int wanted = value(random);
  std::thread write([&] { (void)session.WriteValue(1, kSettingRegister, wanted, 2, 1, 10); });
  std::this_thread::sleep_for(std::chrono::milliseconds(close_after_ms(random)));
  session.CloseSoon();
  write.join();
  ++tally.writes;
  const long held = HeldSetting(simulator);
  if (held != before && held != wanted) {
    ++tally.half_values;
    std::fprintf(stderr, "half value: %ld (was %ld, wrote %d)\n", held, before, wanted);
  }
}

// Two settings written by a command bound to line A while another command
// connects to line B at a random moment: A keeps whole values, B gets none
// of them.
constexpr int kSecondSettingRegister = 785;

struct SwitchTally {
  long commands = 0;
  long half_values = 0;
  long wrong_line_writes = 0;
};

long HeldWords(sim::testing::SimulatorProcess& simulator, int reg) {
  auto word = [&](int r) {
    std::string answer = simulator.Command("get 1 " + std::to_string(r));
    return answer.rfind("value ", 0) == 0 ? std::atol(answer.c_str() + 6) : -1L;
  };
  return word(reg) * 65536 + word(reg + 1);
}

void WriteWhileConnectingElsewhere(modbus::DeviceSession& session,
                                   sim::testing::SimulatorProcess& line_a,
                                   sim::testing::SimulatorProcess& line_b, std::mt19937& random,
                                   SwitchTally& tally) {
  std::uniform_int_distribution<int> connect_after_ms(0, 60);
  std::uniform_int_distribution<int> value(1, 99999);
  const long a_before[2] = {HeldWords(line_a, kSettingRegister),
                            HeldWords(line_a, kSecondSettingRegister)};
  const long b_before[2] = {HeldWords(line_b, kSettingRegister),
                            HeldWords(line_b, kSecondSettingRegister)};
  const int wanted[2] = {value(random), value(random)};
  std::thread command([&] {
    modbus::LineBinding binding(session);
    (void)session.WriteValue(1, kSettingRegister, wanted[0], 2, 1, 10);
    (void)session.WriteValue(1, kSecondSettingRegister, wanted[1], 2, 1, 10);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(connect_after_ms(random)));
  bench::ConnectVsx(session, line_b.serial_path(), kTimeoutMs);
  command.join();
  ++tally.commands;
  const int regs[2] = {kSettingRegister, kSecondSettingRegister};
  for (int i = 0; i < 2; ++i) {
    const long held = HeldWords(line_a, regs[i]);
    if (held != a_before[i] && held != wanted[i]) {
      ++tally.half_values;
      std::fprintf(stderr, "half value on line A: %ld (was %ld, wrote %d)\n", held, a_before[i],
                   wanted[i]);
    }
    if (HeldWords(line_b, regs[i]) != b_before[i]) {
      ++tally.wrong_line_writes;
      std::fprintf(stderr, "line B register %d changed by a command of line A\n", regs[i]);
    }
  }
}

// The register tool reads |count| pinned words at random and holds each to
// what it was pinned to.
void ToolReads(modbus::DeviceSession& session, std::mt19937& random, Tally& tally, int count) {
  std::uniform_int_distribution<int> pick(0, std::size(kDashboard) - 1);
  for (int n = 0; n < count; ++n) {
    const LiveValue& v = kDashboard[pick(random)];
    if (std::string(v.format) == "FLOAT") continue;
    uint16_t word = 0;
    ++tally.tool_reads;
    modbus::Result<int> read = session.RegisterToolRequest(1, 4, v.address, 1, &word);
    if (!read.ok()) continue;
    if (word != 1000 + v.address) {
      ++tally.tool_wrong;
      std::fprintf(stderr, "register tool: %d read as %u, holds %d\n", v.address, word,
                   1000 + v.address);
    }
  }
}

// What a page asks of the session from the UI thread, asked every 20 ms
// until |done|; the longest wait in microseconds.
void AskLikeTheUiThread(modbus::DeviceSession& session, const std::atomic<bool>& done,
                        std::atomic<long>& longest_us) {
  while (!done) {
    const auto start = Clock::now();
    (void)session.LineCondition();
    (void)session.SerialLatency();
    (void)session.Devices();
    const long us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    if (us > longest_us) longest_us = us;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Milliseconds per dashboard read on a clean line, over |cycles| reads.
double GoodPathMs(modbus::DeviceSession& session, const std::string& argument, int cycles) {
  const auto start = Clock::now();
  for (int i = 0; i < cycles; ++i) bench::ReadDashboard(session, argument);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / cycles;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 600;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (name == "--seed")
      seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }
  sim::testing::SimulatorProcess simulator;
  if (!bench::StartVsxSimulator(simulator, "bench_soak", {"--late-ms", std::to_string(kLateMs)})) {
    return 1;
  }
  sim::testing::SimulatorProcess line_b;
  if (!bench::StartVsxSimulator(line_b, "bench_soak", {})) return 1;
  modbus::DeviceSession session;
  if (!PinRegisters(simulator) || !Connect(session, simulator.serial_path())) {
    std::fprintf(stderr, "bench_soak: the simulated device did not answer\n");
    return 1;
  }
  const std::string argument = ReadArgument();

  // The values a clean line answers are the truth every later answer is held to.
  const std::optional<std::string> first = bench::ReadDashboard(session, argument);
  std::map<std::string, double> truth;
  std::vector<std::string> failed;
  if (!first || !ParseAnswer(*first, &truth, &failed) || !failed.empty() ||
      truth.size() != std::size(kDashboard)) {
    std::fprintf(stderr, "bench_soak: the first read on a clean line failed\n");
    return 1;
  }

  // The good path: the same read with no fault, before any fault.
  const double good_path_ms = GoodPathMs(session, argument, 50);

  const pid_t simulator_pid = simulator.pid();
  long self_start = -1;
  long sim_start = -1;
  // Memory is taken after a warm-up: the first faults bring the allocator's
  // and the threads' one-time growth.
  const int warm_up_s = std::min(30, seconds / 10);
  const auto warmed_up = Clock::now() + std::chrono::seconds(warm_up_s);
  std::atomic<bool> done{false};
  std::atomic<long> injected{0};
  std::thread injector(InjectFaults, std::ref(simulator), seed, std::cref(done),
                       std::ref(injected));

  Tally tally;
  WriteTally writes;
  SwitchTally switches;
  std::mt19937 write_random(seed + 1);
  std::mt19937 tool_random(seed + 2);
  std::atomic<long> ui_longest_us{0};
  std::thread ui_thread(AskLikeTheUiThread, std::ref(session), std::cref(done),
                        std::ref(ui_longest_us));
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (self_start < 0 && Clock::now() >= warmed_up) {
      self_start = ResidentKiB(getpid());
      sim_start = ResidentKiB(simulator_pid);
    }
    if (!session.IsConnected()) {
      ++tally.reconnects;
      Connect(session, simulator.serial_path());
      continue;
    }
    if (tally.cycles % kWriteEveryCycles == kWriteEveryCycles - 1) {
      WriteAndClose(session, simulator, write_random, writes);
      ++tally.cycles;
      continue;
    }
    if (tally.cycles % kWriteEveryCycles == kWriteEveryCycles / 2) {
      WriteWhileConnectingElsewhere(session, simulator, line_b, write_random, switches);
      Connect(session, simulator.serial_path());
      ++tally.cycles;
      continue;
    }
    ToolReads(session, tool_random, tally, 3);
    const std::optional<std::string> answer = bench::ReadDashboard(session, argument);
    ++tally.cycles;
    tally.reads += std::size(kDashboard);
    std::map<std::string, double> values;
    std::vector<std::string> missing;
    if (!answer || !ParseAnswer(*answer, &values, &missing)) {
      ++tally.command_failures;
      tally.failures += std::size(kDashboard);
      continue;
    }
    tally.failures += static_cast<long>(missing.size());
    for (const auto& [key, value] : values) {
      ++tally.successes;
      if (std::fabs(value - truth[key]) > 1e-6) {
        ++tally.wrong;
        std::fprintf(stderr, "wrong value: %s = %.6f, holds %.6f\n", key.c_str(), value,
                     truth[key]);
      }
    }
  }
  done = true;
  injector.join();
  ui_thread.join();
  const long self_end = ResidentKiB(getpid());
  const long sim_end = ResidentKiB(simulator_pid);

  auto growth = [](long a, long b) { return a > 0 ? 100.0 * (b - a) / a : 0.0; };
  std::printf(
      "soak: dashboard read loop (%zu values, DeviceReadValuesSafe) for %d s at %d baud,\n"
      "      time-out %d ms, late replies %d to %d ms + wire time, copies 5 to 50 ms apart,\n"
      "      noise before replies, %ld faults injected\n",
      std::size(kDashboard), seconds, bench::kDashboardBaud, kTimeoutMs, kTimeoutMs * 11 / 10,
      kTimeoutMs * 10, injected.load());
  std::printf("  cycles                         %8ld\n", tally.cycles);
  std::printf("  values read                    %8ld\n", tally.reads);
  std::printf("  reported as success            %8ld\n", tally.successes);
  std::printf("  failures reported              %8ld\n", tally.failures);
  std::printf("  wrong values as success        %8ld  (must be 0)\n", tally.wrong);
  std::printf("  whole commands failed          %8ld\n", tally.command_failures);
  std::printf("  setting writes closed at random %7ld, half values left %ld  (must be 0)\n",
              writes.writes, writes.half_values);
  std::printf(
      "  connects to another line during two settings %ld: half values %ld, writes on "
      "the wrong line %ld  (both must be 0)\n",
      switches.commands, switches.half_values, switches.wrong_line_writes);
  std::printf("  register tool reads            %8ld, wrong values as success %ld  (must be 0)\n",
              tally.tool_reads, tally.tool_wrong);
  std::printf("  longest wait of a UI-thread question %6.1f ms\n", ui_longest_us / 1000.0);
  std::printf("  good path (clean line)         %8.1f ms per dashboard read\n", good_path_ms);
  std::printf("  lost connections (reconnected) %8ld\n", tally.reconnects);
  std::printf("  memory after a %d s warm-up, and at the end:\n", warm_up_s);
  std::printf("  memory, this process     %6ld KiB -> %6ld KiB (%+.1f%%)\n", self_start, self_end,
              growth(self_start, self_end));
  std::printf("  memory, simulator        %6ld KiB -> %6ld KiB (%+.1f%%)\n", sim_start, sim_end,
              growth(sim_start, sim_end));
  const bool sound = tally.wrong == 0 && writes.half_values == 0 && switches.half_values == 0 &&
                     switches.wrong_line_writes == 0 && tally.tool_wrong == 0;
  return sound ? 0 : 2;
}
