// Direction control and latency against a real pseudo-terminal (the
// simulator's), which has no serial driver: it refuses RS-485 mode, has no
// RTS line and refuses the low-latency flag, as a plain USB converter
// without those features would. The converter's timer is read from a fake
// sysfs tree laid out as the FTDI driver's.
#include "modbus/serial_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modbus/device_session.h"
#include "platform/testing/temp_folder.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

// Generous: the device must be found even on a loaded machine.
constexpr int kTimeoutMs = 300;

class SerialOptionsSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start({"--no-tcp", "--device", "1:1234:19200:E:1"}, &error)) << error;
  }
  Outcome Connect(SerialLineOptions options) {
    LineSettings line = LineSettings::Serial(sim_.serial_path(), 19200, 'E');
    std::get<SerialSettings>(line.link).options = options;
    return session_.Connect(line, {1, 1}, kTimeoutMs);
  }
  sim::testing::SimulatorProcess sim_;
  DeviceSession session_;
};

TEST_F(SerialOptionsSimTest, APortWithoutTheFeatureRefusesEachOptionWithAClearReason) {
  struct Case {
    SerialLineOptions options;
    std::string reason;
  };
  const Case cases[] = {
      {{true, false},
       " does not support RS-485 mode: a USB converter switches direction by itself; leave the "
       "option off"},
      {{false, true}, " has no RTS line to switch direction with; leave the option off"},
      {{true, true}, " does not support RS-485 mode"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Connect(c.options);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.text.find(sim_.serial_path() + c.reason), 0u) << outcome.text;
    EXPECT_FALSE(session_.IsConnected());
  }
  // The refused open gave the port up again: the same line opens without
  // the options, and its parameters keep what was asked for.
  const Outcome outcome = Connect({});
  EXPECT_TRUE(outcome) << outcome.text;
  EXPECT_EQ(std::get<SerialSettings>(session_.Parameters().line.link).options, SerialLineOptions{});
}

TEST_F(SerialOptionsSimTest, APseudoTerminalRefusesLowLatencyCleanlyAndHasNoTimer) {
  const Outcome outcome = Connect({});
  ASSERT_TRUE(outcome) << outcome.text;
  const LatencyReport report = session_.SerialLatency();
  EXPECT_FALSE(report.low_latency);
  EXPECT_EQ(report.latency_timer_ms, -1);
  EXPECT_EQ(LatencyAdvice(report), "");
  // The refusal cost nothing: the device was found and the line is open.
  EXPECT_EQ(session_.FoundDeviceCount(), 1);
  EXPECT_TRUE(session_.IsConnected());
}

// A fake /sys/class/tty with ttyUSB0 whose usb-serial port holds the timer.
class LatencyTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path root = folder_.path();
    fs::create_directories(root / "bus/usb-serial/ttyUSB0");
    fs::create_directories(root / "class/tty/ttyUSB0");
    fs::create_directory_symlink(root / "bus/usb-serial/ttyUSB0",
                                 root / "class/tty/ttyUSB0/device");
    fs::create_directories(root / "dev/serial/by-id");
    std::ofstream(root / "dev/ttyUSB0") << "";
    fs::create_symlink(root / "dev/ttyUSB0", root / "dev/serial/by-id/usb-FTDI_A10K");
    sys_class_tty_ = (root / "class/tty").string();
  }
  void SetTimer(const std::string& text) {
    std::ofstream(std::filesystem::path(folder_.path()) / "bus/usb-serial/ttyUSB0/latency_timer")
        << text;
  }
  std::string Dev(const std::string& name) { return folder_.path() + "/dev/" + name; }

  platform::testing::TempFolder folder_;
  std::string sys_class_tty_;
};

TEST_F(LatencyTimerTest, ReadsTheConverterTimerThroughItsStableNameToo) {
  SetTimer("16\n");
  EXPECT_EQ(ReadLatencyTimerMs(Dev("ttyUSB0"), sys_class_tty_), 16);
  EXPECT_EQ(ReadLatencyTimerMs(Dev("serial/by-id/usb-FTDI_A10K"), sys_class_tty_), 16);
  EXPECT_EQ(ReadLatencyTimerMs(Dev("ttyUSB7"), sys_class_tty_), -1);
}

TEST_F(LatencyTimerTest, AdvisesLoweringOnlyATimerAboveAFewMilliseconds) {
  struct Case {
    int timer_ms;
    bool advice;
  };
  for (Case c : {Case{-1, false}, Case{1, false}, Case{kHighLatencyTimerMs, false},
                 Case{kHighLatencyTimerMs + 1, true}, Case{16, true}}) {
    LatencyReport report{false, c.timer_ms, "ttyUSB0"};
    const std::string advice = LatencyAdvice(report);
    EXPECT_EQ(!advice.empty(), c.advice) << c.timer_ms;
    if (c.advice) {
      EXPECT_NE(advice.find(std::to_string(c.timer_ms) + " ms"), std::string::npos) << advice;
      EXPECT_NE(advice.find("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"),
                std::string::npos)
          << advice;
    }
  }
}

}  // namespace
}  // namespace modbus
