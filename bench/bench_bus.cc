// One-register reads through DeviceSession on the simulated line at 19200
// baud with wire timing, beside the line's physical minimum, a plain
// libmodbus loop and mbpoll doing the same reads on the same line; then the
// time of a full 1-247 scan with devices at 1 and 3 (the standard search and
// the quick one), and what one failed read costs for each kind of bad reply.
#include <modbus/modbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "modbus/device_session.h"
#include "tools/sim/testing/simulator_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using modbus::Counting;
using modbus::LineSettings;

constexpr int kBaud = 19200;
constexpr int kRegister = 768;
constexpr int kReads = 300;
constexpr int kMbpollRuns = 20;
constexpr int kMbpollPollMs = 11;  // the shortest poll rate mbpoll takes
constexpr int kScanTimeoutMs = 100;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median = 0;
  double mean = 0;
  int failures = 0;
};

Figures Summarise(std::vector<double> ms, int failures) {
  Figures f;
  f.failures = failures;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
  return f;
}

// Times |reads| calls of |read_once| (true on success) after a short warm-up.
Figures TimeReads(int reads, const std::function<bool(int)>& read_once) {
  for (int i = 0; i < 5; ++i) read_once(i);
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < reads; ++i) {
    auto start = Clock::now();
    if (!read_once(i)) ++failures;
    ms.push_back(Ms(Clock::now() - start));
  }
  return Summarise(ms, failures);
}

// Request 8 bytes, reply 7, 11 bits a character, and the 3.5-character
// silence that ends each frame.
double PhysicalMinimumMs() { return (8 + 7 + 2 * 3.5) * 11 * 1000.0 / kBaud; }

// Starts |argv| with standard output and error on a pipe; -1 on failure.
int Spawn(const std::vector<std::string>& argv, pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawnp(pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  return fds[0];
}

std::vector<std::string> MbpollArgs(const std::string& port, bool once) {
  // mbpoll counts registers from 1.
  std::vector<std::string> args = {"mbpoll",
                                   "-m",
                                   "rtu",
                                   "-a",
                                   "1",
                                   "-b",
                                   std::to_string(kBaud),
                                   "-P",
                                   "even",
                                   "-t",
                                   "3",
                                   "-r",
                                   std::to_string(kRegister + 1),
                                   "-c",
                                   "1",
                                   "-o",
                                   "1"};
  if (once) {
    args.push_back("-1");
  } else {
    args.insert(args.begin(), {"stdbuf", "-oL"});
    args.insert(args.end(), {"-l", std::to_string(kMbpollPollMs)});
  }
  args.push_back(port);
  return args;
}

bool IsValueLine(const std::string& line) {
  return line.rfind("[" + std::to_string(kRegister + 1) + "]:", 0) == 0;
}

// One-register reads of device 1 by pymodbus (bench/pymodbus_reads.py),
// in one process; |available| false when python3-pymodbus is missing.
Figures TimePymodbus(const std::string& port, bool* available) {
  *available = false;
  pid_t pid = 0;
  const std::string script = std::string(TOLVASTRA_SOURCE_DIR) + "/bench/pymodbus_reads.py";
  int out = Spawn(
      {"/usr/bin/python3", script, port, "1", std::to_string(kRegister), std::to_string(kReads)},
      &pid);
  if (out < 0) return {};
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  Figures f;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf %d", &f.median, &f.mean, &f.failures) != 3) {
    return {};
  }
  *available = true;
  return f;
}

// Wall time of separate `mbpoll -1` runs, one read each (process start and
// mbpoll's own settling pause included). Empty when mbpoll cannot run.
Figures TimeMbpollRuns(const std::string& port, bool* available) {
  std::vector<double> ms;
  int failures = 0;
  *available = true;
  for (int i = 0; i < kMbpollRuns; ++i) {
    auto start = Clock::now();
    pid_t pid;
    int fd = Spawn(MbpollArgs(port, true), &pid);
    if (fd < 0) {
      *available = false;
      return {};
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    ms.push_back(Ms(Clock::now() - start));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      *available = false;
      return {};
    }
    if (output.find("[" + std::to_string(kRegister + 1) + "]:") == std::string::npos) ++failures;
  }
  return Summarise(ms, failures);
}

// Period between successive values of mbpoll's polling mode (one read and
// its fixed pause of kMbpollPollMs each).
Figures TimeMbpollPolling(const std::string& port) {
  pid_t pid;
  int fd = Spawn(MbpollArgs(port, false), &pid);
  if (fd < 0) return {};
  FILE* out = fdopen(fd, "r");
  std::vector<double> ms;
  char line[512];
  Clock::time_point last{};
  int values = 0;
  while (values < kReads + 5 && std::fgets(line, sizeof line, out)) {
    if (!IsValueLine(line)) continue;
    auto now = Clock::now();
    if (++values > 5) ms.push_back(Ms(now - last));  // after a warm-up
    last = now;
  }
  // Interrupted as from the keyboard, mbpoll puts the line settings back;
  // killed outright it would leave them for the next program.
  kill(pid, SIGINT);
  std::fclose(out);
  waitpid(pid, nullptr, 0);
  return Summarise(ms, values < kReads + 5 ? kReads + 5 - values : 0);
}

// The same reads in a bare libmodbus loop: no lock, no flush, no pause.
Figures TimePlainLibmodbus(const std::string& port) {
  modbus_t* context = modbus_new_rtu(port.c_str(), kBaud, 'E', 8, 1);
  if (!context || modbus_connect(context) != 0) {
    if (context) modbus_free(context);
    return {};
  }
  modbus_set_slave(context, 1);
  modbus_set_response_timeout(context, 0, 100000);
  Figures f = TimeReads(kReads, [&](int) {
    uint16_t word;
    return modbus_read_input_registers(context, kRegister, 1, &word) == 1;
  });
  modbus_close(context);
  modbus_free(context);
  return f;
}

void PrintRow(const char* what, const Figures& f, const std::string& note = "") {
  std::printf("  %-52s %7.2f %7.2f %4d  %s\n", what, f.median, f.mean, f.failures, note.c_str());
}

std::string Ratio(double ours, double other, const char* name) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx %s", other > 0 ? ours / other : 0.0, name);
  return text;
}

// What one failed read of each kind costs at the scan's time-out.
void PrintFailedReadCosts(sim::testing::SimulatorProcess& simulator,
                          modbus::DeviceSession& session) {
  std::printf("\nfailed read, time-out %d ms (one read each, ms)\n", kScanTimeoutMs);
  for (const char* kind : {"silence", "badcrc", "exception", "truncated"}) {
    simulator.Command(std::string("fault 1 ") + kind);
    uint32_t value = 0;
    auto start = Clock::now();
    int result = session.ReadUnsigned(1, kRegister, 1, 0, Counting::kResetOnly, &value);
    std::printf("  %-10s %7.1f  (result %d)\n", kind, Ms(Clock::now() - start), result);
    simulator.Command("clear");
  }
}

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  std::string error;
  if (!simulator.Start({"--no-tcp", "--wire-timing", "--device", "1:1234:19200:E:1", "--device",
                        "3:4321:19200:E:1"},
                       &error)) {
    std::fprintf(stderr, "bench_bus: cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  const std::string port = simulator.serial_path();
  Figures same, alternating;
  {
    modbus::DeviceSession session;
    if (!session.Connect(LineSettings::Serial(port, kBaud, 'E'), {1, 1}, kScanTimeoutMs)) {
      std::fprintf(stderr, "bench_bus: the simulated device did not answer\n");
      return 1;
    }
    uint32_t value = 0;
    same = TimeReads(kReads, [&](int) {
      return session.ReadUnsigned(1, kRegister, 1, 0, Counting::kAll, &value) == 1;
    });
    alternating = TimeReads(kReads, [&](int i) {
      return session.ReadUnsigned(i % 2 ? 3 : 1, kRegister, 1, 0, Counting::kAll, &value) == 1;
    });
    PrintFailedReadCosts(simulator, session);
  }
  Figures plain = TimePlainLibmodbus(port);
  bool have_mbpoll = false;
  Figures mbpoll_runs = TimeMbpollRuns(port, &have_mbpoll);
  Figures mbpoll_poll = have_mbpoll ? TimeMbpollPolling(port) : Figures{};
  bool have_pymodbus = false;
  Figures pymodbus = TimePymodbus(port, &have_pymodbus);
  Figures mbpoll_read = mbpoll_poll;
  mbpoll_read.median -= kMbpollPollMs;
  mbpoll_read.mean -= kMbpollPollMs;

  double physical = PhysicalMinimumMs();
  std::printf("\none-register reads at %d baud on the simulator with wire timing, ms per read\n",
              kBaud);
  std::printf("  %-52s %7s %7s %4s\n", "", "median", "mean", "fail");
  std::printf("  %-52s %7.2f\n", "physical minimum (8 + 7 bytes, 2 x 3.5 char silence)", physical);
  // The simulator delays a reply by the bytes' wire time only.
  std::printf("  %-52s %7.2f\n", "simulator's wire delay (8 + 7 bytes, no silence)",
              (8 + 7) * 11 * 1000.0 / kBaud);
  PrintRow("plain libmodbus loop (simulator floor)", plain, Ratio(plain.median, physical, "phys"));
  std::string versus_mbpoll =
      have_mbpoll ? ", " + Ratio(alternating.median, mbpoll_read.median, "mbpoll") : "";
  PrintRow("DeviceSession, devices 1 and 3 in turn (no pause)", alternating,
           Ratio(alternating.median, physical, "phys") + versus_mbpoll);
  std::string same_versus =
      have_mbpoll ? Ratio(same.median, mbpoll_poll.median, "mbpoll polling") : "";
  PrintRow("DeviceSession, same device (10 ms pause by design)", same, same_versus);
  if (have_mbpoll) {
    PrintRow("mbpoll -l 11, period (read + its 11 ms pause)", mbpoll_poll);
    PrintRow("mbpoll -l 11, period minus its pause", mbpoll_read,
             Ratio(mbpoll_read.median, physical, "phys"));
    PrintRow("mbpoll -1, one process per read", mbpoll_runs);
  } else {
    std::printf("  mbpoll: not installed (apt-get install mbpoll)\n");
  }
  if (have_pymodbus) {
    PrintRow("pymodbus, device 1 in one process", pymodbus,
             Ratio(pymodbus.median, physical, "phys") + ", DeviceSession same device " +
                 Ratio(same.median, pymodbus.median, "pymodbus"));
  } else {
    std::printf(
        "  pymodbus: did not run (apt-get install python3-pymodbus; Debian's 3.0 cannot "
        "configure a pseudo-terminal twice, as it does on connecting)\n");
  }

  modbus::DeviceSession scanner;
  auto start = Clock::now();
  const modbus::Outcome scan =
      scanner.Connect(LineSettings::Serial(port, kBaud, 'E'), {1, 247}, kScanTimeoutMs);
  double scan_s = Ms(Clock::now() - start) / 1000;
  if (!scan.text.empty()) std::printf("\nscan failed: %s\n", scan.text.c_str());
  std::printf("\nscan of addresses 1-247, time-out %d ms: %.1f s, %d devices found (%s)\n",
              kScanTimeoutMs, scan_s, scanner.FoundDeviceCount(), scanner.DevicesJson().c_str());
  // The scan's floor: a silent address waits out register 11, the 10 ms
  // same-slave pause, register 4096 and the pacing pause; a found one a read
  // and the pause. Late replies of earlier addresses are told apart by their
  // slave address, so no time goes on waiting for them.
  int found = scanner.FoundDeviceCount();
  double floor_s =
      ((247 - found) * (3 * kScanTimeoutMs + 10) + found * (kScanTimeoutMs + alternating.median)) /
      1000.0;
  std::printf("  floor %.1f s: %.3fx (target 1.05x)\n", floor_s, scan_s / floor_s);

  // The opt-in quick search: one time-out per silent address, and for each
  // found starter its read and the pacing pause.
  scanner.Close();  // the port is the quick search's now
  modbus::DeviceSession quick;
  start = Clock::now();
  const modbus::Outcome quick_scan =
      quick.Connect(LineSettings::Serial(port, kBaud, 'E'), {1, 247}, kScanTimeoutMs, nullptr, {},
                    modbus::ScanPace::kQuick);
  const double quick_s = Ms(Clock::now() - start) / 1000;
  if (!quick_scan.text.empty()) std::printf("\nquick search failed: %s\n", quick_scan.text.c_str());
  const int quick_found = quick.FoundDeviceCount();
  // A time-out runs from when the request has left: its 8 characters first.
  const double request_ms = 8 * 11 * 1000.0 / kBaud;
  const double quick_floor_s = ((247 - quick_found) * (request_ms + kScanTimeoutMs) +
                                quick_found * (kScanTimeoutMs + alternating.median)) /
                               1000.0;
  std::printf("quick search of addresses 1-247, time-out %d ms: %.1f s, %d devices found\n",
              kScanTimeoutMs, quick_s, quick_found);
  std::printf(
      "  one time-out per silent address plus the found starters' reads %.1f s: %.3fx "
      "(target 1.05x)\n",
      quick_floor_s, quick_s / quick_floor_s);
  return 0;
}
