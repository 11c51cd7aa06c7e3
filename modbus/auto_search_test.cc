// The order of the automatic search and its progress arithmetic, on a
// recording line that answers where one device sits.
#include "modbus/auto_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace modbus {
namespace {

struct Setting {
  int baud;
  char parity;
  int stop_bits;
  bool operator==(const Setting&) const = default;
};

// Both ends are inclusive, like the first and last address of a probe.
struct Window {
  int first;
  int last;
  bool operator==(const Window&) const = default;
};

// One device at |address| answering only at |setting|; 0 means an empty bus.
class RecordingLine : public SearchLine {
 public:
  RecordingLine(int address, Setting setting, ScanTaskData& task)
      : address_(address), setting_(setting), task_(task) {}

  void Store(int baud, char parity, int stop_bits) override {
    stored.push_back({baud, parity, stop_bits});
  }
  bool Probe(int baud, char parity, int stop_bits, int first, int last) override {
    probes.push_back({first, last});
    probed_settings.push_back({baud, parity, stop_bits});
    // The stop is raised from inside the chosen probe, so the search meets it at its next check
    // after that probe returns. With 0 no stop is ever requested.
    if (stop_after_probes > 0 && static_cast<int>(probes.size()) == stop_after_probes) {
      stop_source.request_stop();
    }
    return address_ > 0 && Setting{baud, parity, stop_bits} == setting_ && first <= address_ &&
           address_ <= last;
  }
  bool ScanAll(int baud, char parity, int stop_bits) override {
    scanned.push_back({baud, parity, stop_bits});
    // Progress and phase are captured during the scan, so a test can check what a progress display
    // would see at that moment and not just the end state.
    progress_at_scan = Percent(task_);
    phase_at_scan = task_.phase;
    return scan_finds_devices;
  }
  // The windows probed at the first setting of each level.
  std::vector<Window> FirstSettingWindows() const {
    // A level starts with 4800 N 1, so a level where nothing answers contributes two windows out
    // of its 60 probes.
    std::vector<Window> windows;
    for (size_t i = 0; i < probes.size(); ++i) {
      if (probed_settings[i] == Setting{4800, 'N', 1}) windows.push_back(probes[i]);
    }
    return windows;
  }
  static std::string Percent(const ScanTaskData& task) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(task.progress.load()));
    return text;
  }

  std::vector<Setting> stored;
  std::vector<Window> probes;
  std::vector<Setting> probed_settings;
  std::vector<Setting> scanned;
  std::string progress_at_scan;
  // Starts at -1, which the search never sets, so a scan that did not run cannot pass for one seen
  // in phase 0.
  int phase_at_scan = -1;
  bool scan_finds_devices = true;
  int stop_after_probes = 0;
  std::stop_source stop_source;

 private:
  int address_;
  Setting setting_;
  ScanTaskData& task_;
};

TEST(AutoSearch, ProbesBothEndsThenHalvesLowerHalfFirst) {
  ScanTaskData task;
  // With no device on the bus no probe succeeds, so the search walks every level and every
  // setting.
  RecordingLine line(0, {}, task);
  EXPECT_FALSE(SearchLineSettings(line, 1, 247, task, line.stop_source.get_token()));

  // Levels as (lo, hi, window span): the windows are lo..lo+W and hi-W..hi.
  const int levels[15][3] = {{1, 247, 10},   {11, 124, 10},  {21, 67, 10},  {31, 44, 7},
                             {45, 57, 7},    {68, 114, 10},  {78, 91, 7},   {92, 104, 7},
                             {125, 237, 10}, {135, 181, 10}, {145, 158, 7}, {159, 171, 7},
                             {182, 227, 10}, {192, 204, 7},  {205, 217, 7}};
  // Each level expands to its low window and then its high one, in probe order: {31, 44, 7}
  // becomes 31..38 and 37..44. The levels are listed depth first, so everything below 11..124
  // comes before 125..237.
  std::vector<Window> expected;
  for (const auto& level : levels) {
    expected.push_back({level[0], level[0] + level[2]});
    expected.push_back({level[1] - level[2], level[1]});
  }
  EXPECT_EQ(line.FirstSettingWindows(), expected);

  // Every address lies in some window.
  for (int address = 1; address <= 247; ++address) {
    bool covered = false;
    for (const Window& w : expected) covered |= w.first <= address && address <= w.last;
    EXPECT_TRUE(covered) << address;
  }
  EXPECT_EQ(line.probes.size(), 900u);  // 15 levels, 30 settings, 2 windows
  // The setting is stored once per level and setting, ahead of both probes: 15 x 30.
  EXPECT_EQ(line.stored.size(), 450u);
  EXPECT_EQ(line.stored.back(), (Setting{57600, 'O', 2}));
  EXPECT_EQ(line.probed_settings[2], (Setting{4800, 'E', 1}));  // parity before baud
  // Six parity and stop-bit pairs with two windows each take indexes 0 to 11 at 4800, so index 12
  // is the first probe at 9600.
  EXPECT_EQ(line.probed_settings[12], (Setting{9600, 'N', 1}));
  EXPECT_TRUE(line.scanned.empty());
  EXPECT_EQ(RecordingLine::Percent(task), "1.000003");  // 450 single-precision steps
  EXPECT_EQ(task.phase, 0);
}

TEST(AutoSearch, DeviceAtFiveFoundAtTheEighthSettingOfTheFirstWindow) {
  ScanTaskData task;
  // Six settings at 4800 and then 9600 N 1 fail before this one is tried, which makes seven
  // progress steps.
  RecordingLine line(5, {9600, 'E', 1}, task);
  EXPECT_TRUE(SearchLineSettings(line, 1, 247, task, line.stop_source.get_token()));
  EXPECT_EQ(line.scanned, (std::vector<Setting>{{9600, 'E', 1}}));
  EXPECT_EQ(line.progress_at_scan, "0.015556");  // 7/450
  EXPECT_EQ(line.phase_at_scan, 1);
  EXPECT_EQ(line.probes.back(), (Window{1, 11}));
  EXPECT_EQ(line.probes.size(), 15u);  // 7 settings x 2 windows, then the hit
}

TEST(AutoSearch, FindsTheFarEndsAndLateLevels) {
  struct Case {
    int address;
    Window hit;
    int failed_settings;  // progress steps before the hit
  };
  // Address 200 lies in level 192..204, whose first window 192..199 misses it. Thirteen levels of
  // 30 settings failed before, hence 390 steps.
  const Case cases[] = {
      {247, {237, 247}, 0},    // first level, second window
      {200, {197, 204}, 390},  // fourteenth level: thirteen levels failed
      {1, {1, 11}, 0},
  };
  for (const Case& c : cases) {
    ScanTaskData task;
    RecordingLine line(c.address, {4800, 'N', 1}, task);
    EXPECT_TRUE(SearchLineSettings(line, 1, 247, task, line.stop_source.get_token()));
    EXPECT_EQ(line.probes.back(), c.hit) << c.address;
    // The tolerance absorbs the rounding that up to 390 single-precision additions build up.
    EXPECT_NEAR(task.progress.load(), c.failed_settings / 450.0, 1e-4) << c.address;
    EXPECT_EQ(task.phase, 1);
  }
}

TEST(AutoSearch, AnAnsweringSettingEndsTheSearchEvenWhenItsScanFindsNothing) {
  ScanTaskData task;
  // Window 31..38 misses address 40 and 37..44 hits it.
  RecordingLine line(40, {4800, 'N', 1}, task);  // answers at the fourth level
  line.scan_finds_devices = false;
  EXPECT_FALSE(SearchLineSettings(line, 1, 247, task, line.stop_source.get_token()));
  // The scan's false result alone would send the search on to 45..57; a single entry shows that
  // the answer itself ended it.
  EXPECT_EQ(line.scanned.size(), 1u);
  EXPECT_EQ(line.probes.back(), (Window{37, 44}));
  EXPECT_EQ(task.phase, 1);
}

TEST(AutoSearch, StopsProbingOnceAskedTo) {
  ScanTaskData task;
  RecordingLine line(0, {}, task);
  // Two settings use up four probes, so the fifth is the first window of the third setting, and
  // its second window must stay unprobed.
  line.stop_after_probes = 5;
  EXPECT_FALSE(SearchLineSettings(line, 1, 247, task, line.stop_source.get_token()));
  EXPECT_EQ(line.probes.size(), 5u);
}

}  // namespace
}  // namespace modbus
