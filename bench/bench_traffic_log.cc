// What the communication log costs: the dashboard's poll cycle on the
// simulator with the log on and off (rounds alternate so drift hits both
// alike), the time one record takes, and the memory of a full ring buffer.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/dashboard_bench_setup.h"
#include "modbus/traffic_log.h"
#include "modbus/traffic_recorder.h"

namespace {

// An even count gives both orders, log first and log second, ten pairs each.
constexpr int kPairs = 20;
using Clock = std::chrono::steady_clock;

// The clock stops before the answer is searched, so the check does not count towards the time.
// |ok| is overwritten on every call: it turns false when the whole command failed or when a value
// in the answer reports "success":"false". The time is returned either way.
double CycleMs(modbus::DeviceSession& session, const std::string& argument, bool* ok) {
  auto start = Clock::now();
  const std::optional<std::string> answer = bench::ReadDashboard(session, argument);
  auto end = Clock::now();
  *ok = answer && answer->find("\"success\":\"false\"") == std::string::npos;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. With an even count it picks the
// upper of the two middle values: of 20, index 10, the eleventh smallest. The list must not be
// empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The second number in statm counts resident pages, so it is scaled by the page size: 1000 pages
// of 4096 bytes give 4000 KiB. The result is negative when the file cannot be opened or parsed.
long ResidentKb() {
  long pages_total = 0;
  long pages_resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = -1;
  std::fclose(statm);
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A read of |count| registers as the recorder keeps it.
modbus::TrafficRecord ReadRecord(int count, const std::shared_ptr<const std::string>& line) {
  std::vector<uint16_t> words(count, 0x1234);
  modbus::FrameRequest request{1, 4, 256, count};
  modbus::TrafficRecord record;
  // Records share one line text through the pointer, so it does not add to the memory of each
  // record.
  record.line = line;
  record.function = 4;
  record.count = static_cast<uint16_t>(count);
  record.request = modbus::RtuFrame(1, modbus::RequestPdu(request));
  // The reply grows with |count|: an RTU reply takes 5 bytes plus 2 per register, so 9 bytes for 2
  // registers and 255 for 125.
  record.reply = modbus::RtuFrame(1, modbus::ReplyPdu(request, words.data()));
  record.reply_known = true;
  return record;
}

void FullRingMemory(int registers_per_read, const char* what) {
  auto line = std::make_shared<const std::string>("RTU /dev/ttyUSB0 19200 8E1");
  // Freed memory of an earlier fill would otherwise be reused unseen.
  malloc_trim(0);
  long before = ResidentKb();
  {
    modbus::TrafficLog log;
    // Adding three times the capacity takes the ring past its first wrap, so the figure includes
    // the replacing of old records.
    for (size_t i = 0; i < 3 * log.capacity(); ++i) {
      modbus::TrafficRecord record = ReadRecord(registers_per_read, line);
      record.time_ms = static_cast<int64_t>(i);
      log.Add(std::move(record));
    }
    // Must be read inside this block, while |log| still holds its records.
    long full = ResidentKb();
    std::printf("  %-34s %7.1f MB for %zu records (%.0f bytes each)\n", what,
                (full - before) / 1024.0, log.capacity(),
                (full - before) * 1024.0 / log.capacity());
  }
}

}  // namespace

int main() {
  sim::testing::SimulatorProcess simulator;
  if (!bench::StartVsxSimulator(simulator, "bench_traffic_log")) return 1;
  auto log = std::make_shared<modbus::TrafficLog>();
  auto recorder = std::make_shared<modbus::TrafficRecorder>(log);
  modbus::DeviceSession session;
  session.SetTrafficRecorder(recorder);
  if (!bench::ConnectVsx(session, simulator.serial_path(), 200)) {
    std::fprintf(stderr, "bench_traffic_log: the simulated device did not answer\n");
    return 1;
  }
  const std::string argument = bench::DashboardArgument(bench::kVsxDashboard);
  bool ok = true;
  CycleMs(session, argument, &ok);  // warms up the line
  std::vector<double> on, off, ratios;
  for (int pair = 0; pair < kPairs && ok; ++pair) {
    // Alternate which goes first, so neither always follows the other.
    for (bool with_log : pair % 2 ? std::vector{true, false} : std::vector{false, true}) {
      session.SetTrafficRecorder(with_log ? recorder : nullptr);
      (with_log ? on : off).push_back(CycleMs(session, argument, &ok));
    }
    ratios.push_back(on.back() / off.back());
  }
  if (!ok) {
    std::fprintf(stderr, "bench_traffic_log: a dashboard read failed\n");
    return 1;
  }
  std::printf("Communication log, dashboard of 20 values at %d baud (wire timing):\n",
              bench::kDashboardBaud);
  std::printf("  log off   %8.1f ms (median of %d cycles)\n", Median(off), kPairs);
  std::printf("  log on    %8.1f ms (median of %d cycles)\n", Median(on), kPairs);
  std::printf("  ratio     %8.3f (median of the %d paired ratios; target at most 1.02)\n",
              Median(ratios), kPairs);

  // The recorder's own cost, without the bus: frames, record, ring buffer.
  modbus::TrafficLog cost_log;
  modbus::TrafficRecorder cost(std::shared_ptr<modbus::TrafficLog>(&cost_log, [](auto*) {}));
  cost.RtuLineOpened("/dev/ttyUSB0", bench::kDashboardBaud, 'E', 8, 1);
  const uint16_t words[2] = {1, 2};
  constexpr int kRecords = 200000;
  auto start = Clock::now();
  for (int i = 0; i < kRecords; ++i) {
    cost.Record(Clock::now(), {1, 4, 256, 2}, {modbus::ExchangeResult::kOk, 0, {}}, words, 0, 0);
  }
  double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRecords;
  std::printf("  per record %7.2f us (frames, record and ring buffer, no bus)\n", us);
  const double requests =
      static_cast<double>(log->Since(0, 1 << 20).records.size()) / (on.size() + 1);
  const double added_ms = requests * us / 1000.0;
  std::printf(
      "  added      %7.3f ms per cycle of %.0f requests: ratio %.4f without the "
      "line's noise\n",
      added_ms, requests, 1.0 + added_ms / Median(off));

  std::printf("Communication log, memory of a full ring buffer:\n");
  FullRingMemory(2, "dashboard reads (2 registers)");
  FullRingMemory(125, "largest reads (125 registers)");
  return 0;
}
