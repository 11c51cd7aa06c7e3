/*
 * Bisects the address range recursively, trying 30 line settings at each level, and hands over to
 * a full scan at the first setting that answers. The recursion reaches the bus through the
 * SearchLine interface; the implementation here forwards to a DeviceSession. The task and the stop
 * token are held by reference, so both must outlive the search. The task's progress, phase and
 * found count are reset before the first probe.
 */
#include "modbus/auto_search.h"

#include <algorithm>
#include <array>
#include <utility>

namespace modbus {

namespace {

constexpr std::array<int, 5> kBaudRates = {4800, 9600, 19200, 38400, 57600};
constexpr std::array<std::pair<char, int>, 6> kParityStopBits = {
    {{'N', 1}, {'E', 1}, {'O', 1}, {'N', 2}, {'E', 2}, {'O', 2}}};
constexpr int kDataBits = 8;
constexpr int kMaxWindowSpan = 10;

class Search {
 public:
  Search(SearchLine& line, ScanTaskData& task, const std::stop_token& stop)
      : line_(line), task_(task), stop_(stop) {}

  // Probes both windows of [lo, hi] at every setting, then each half of the
  // rest, lower half first.
  bool Range(int lo, int hi) {
    if (hi <= lo || stop_.stop_requested()) return false;
    // Half the distance plus one makes the two windows overlap on short ranges: 31..44 gives span
    // 7, so 31..38 and 37..44 cover it all. The cap applies to longer ones: 1..247 gives 1..11 and
    // 237..247.
    int span = std::min((hi - lo) / 2 + 1, kMaxWindowSpan);
    for (int baud : kBaudRates) {
      for (auto [parity, stop_bits] : kParityStopBits) {
        if (stop_.stop_requested()) return false;
        line_.Store(baud, parity, stop_bits);
        // The stop is checked between the windows too, so one requested during the first probe
        // keeps the second off the bus.
        if (line_.Probe(baud, parity, stop_bits, lo, lo + span) ||
            (!stop_.stop_requested() && line_.Probe(baud, parity, stop_bits, hi - span, hi))) {
          answered_ = true;
          task_.phase = 1;
          return line_.ScanAll(baud, parity, stop_bits);
        }
        // A setting cut off by a stop has not failed, so it adds no progress.
        if (stop_.stop_requested()) return false;
        // Load and store are two separate steps, which relies on the search being the only writer
        // of progress while it runs.
        task_.progress.store(task_.progress.load() + kAutoSearchStep);
      }
    }
    // lo2 and hi2 were themselves probed, so a half holding just one of them may end in the hi <=
    // lo test. After 31..44 they cross (38 and 37) and both halves end at once.
    int lo2 = lo + span;
    int hi2 = hi - span;
    int mid = lo2 + (hi2 - lo2) / 2;
    if (Range(lo2, mid)) return true;
    // A setting that answered ends every level, whatever its scan found.
    if (answered_) return false;
    return Range(mid + 1, hi2);
  }

 private:
  SearchLine& line_;
  ScanTaskData& task_;
  const std::stop_token& stop_;
  bool answered_ = false;
};

// The search on the session's line.
class SessionLine : public SearchLine {
 public:
  SessionLine(DeviceSession& session, const std::string& port, ScanTaskData& task,
              const AutoSearchOptions& options, const std::stop_token& stop)
      : session_(session), port_(port), task_(task), options_(options), stop_(stop) {}

  void Store(int baud, char parity, int stop_bits) override {
    // The full range is stored, not the window being probed.
    session_.StoreParameters({Line(baud, parity, stop_bits), options_.first_address,
                              options_.last_address, options_.timeout_ms});
  }
  bool Probe(int baud, char parity, int stop_bits, int first, int last) override {
    return session_.ProbeRange(Line(baud, parity, stop_bits), {first, last}, stop_,
                               options_.timeout_ms);
  }
  bool ScanAll(int baud, char parity, int stop_bits) override {
    if (options_.on_setting_found) options_.on_setting_found();
    const bool found =
        session_
            .Connect(Line(baud, parity, stop_bits), {options_.first_address, options_.last_address},
                     options_.timeout_ms, &task_.found, stop_)
            .ok();
    if (found) session_.NarrowAddressRange();
    return found;
  }

 private:
  LineSettings Line(int baud, char parity, int stop_bits) const {
    return LineSettings::Serial(port_, baud, parity, stop_bits, kDataBits);
  }

  DeviceSession& session_;
  std::string port_;
  ScanTaskData& task_;
  const AutoSearchOptions& options_;
  const std::stop_token& stop_;
};

}  // namespace

bool SearchLineSettings(SearchLine& line, int first, int last, ScanTaskData& task,
                        const std::stop_token& stop) {
  task.progress = 0.0f;
  task.phase = 0;
  task.found = 0;
  Search search(line, task, stop);
  return search.Range(first, last);
}

bool RunAutoSearch(DeviceSession& session, const std::string& port_path, ScanTaskData& task,
                   const AutoSearchOptions& options, std::stop_token stop) {
  SessionLine line(session, port_path, task, options, stop);
  return SearchLineSettings(line, options.first_address, options.last_address, task, stop);
}

}  // namespace modbus
