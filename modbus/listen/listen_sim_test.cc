// Listening to the simulator's starters while the test plays the PLC: the
// test asks on the simulator's line and copies what the line carries onto a
// second pseudo-terminal as a receiver at the listener's settings would hear
// it (a pseudo-terminal passes bytes whatever its settings), and the
// listener finds the line's speed and parity from that alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "modbus/listen/listen_port.h"
#include "modbus/listen/settings_guess.h"
#include "modbus/listen/testing/uart_wire.h"
#include "modbus/reply_check.h"
#include "rtu/rtu_frame.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus::listen {
namespace {

const ReceiverSettings kLine{38400, 'O', 1};

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The master's end of the simulator's line, at kLine.
int OpenMaster(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | PARENB | PARODD;
  tio.c_iflag |= INPCK;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// The reply to |request| from the simulator, empty after 1 s.
Bytes Ask(int fd, const Bytes& request) {
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
  FrameRequest asked{request[0], request[1], request[2] << 8 | request[3], 1, nullptr};
  Bytes got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 50) <= 0) continue;
    uint8_t buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    FoundFrame found = NextFrame(asked, request, false, got.data(), got.size());
    if (found.kind == FrameKind::kReply || found.kind == FrameKind::kException)
      return Bytes(got.begin() + found.offset, got.begin() + found.offset + found.length);
  }
  return {};
}

// What the tap's reader, at the settings it set, hears of |frame| sent at kLine.
Bytes Heard(int tap_master, const Bytes& frame) {
  termios tio{};
  tcgetattr(tap_master, &tio);
  ReceiverSettings heard;
  heard.baud_rate = cfgetospeed(&tio) == B38400    ? 38400
                    : cfgetospeed(&tio) == B19200  ? 19200
                    : cfgetospeed(&tio) == B9600   ? 9600
                    : cfgetospeed(&tio) == B115200 ? 115200
                    : cfgetospeed(&tio) == B57600  ? 57600
                                                   : 4800;
  heard.parity = !(tio.c_iflag & INPCK) ? 'N' : (tio.c_cflag & PARODD) ? 'O' : 'E';
  std::vector<testing::WireByte> wire;
  for (size_t i = 0; i < frame.size(); ++i)
    wire.push_back({frame[i], static_cast<int64_t>(i + 1) * kLine.CharUs()});
  Bytes out;
  // A pseudo-terminal cannot carry a parity or framing error: such bytes are
  // left out, as a receiver ignoring errors would.
  for (const auto& byte : testing::Resample(wire, kLine, heard, 0, 1'000'000))
    if (!byte.error) out.push_back(byte.value);
  return out;
}

TEST(ListenSimTest, FindsTheSettingsOfTheSimulatorsLine) {
  sim::testing::SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(
      sim.Start({"--no-tcp", "--device", "1::38400:O:1", "--device", "3::38400:O:1"}, &error))
      << error;
  int master = OpenMaster(sim.serial_path());
  ASSERT_GE(master, 0);
  int tap = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(tap);
  unlockpt(tap);
  ListenPort port;
  ASSERT_TRUE(port.Open(ptsname(tap)).ok());

  std::atomic<bool> done{false};
  Result<SettingsEvidence> found;
  std::thread listener([&] {
    found = GuessSettings(&port, UsualSettings(), {}, SteadyUs);
    done = true;
  });
  int answered = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    for (uint8_t slave : {1, 3}) {
      Bytes request = rtu::Frame(slave, {4, 0, 11, 0, 1});
      Bytes reply = Ask(master, request);
      answered += !reply.empty();
      for (const Bytes* frame : {&request, &reply}) {
        Bytes heard = Heard(tap, *frame);
        if (heard.empty()) continue;
        EXPECT_EQ(write(tap, heard.data(), heard.size()), static_cast<ssize_t>(heard.size()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }
  listener.join();
  close(master);
  close(tap);
  ASSERT_GT(answered, 0) << "the simulator never answered";
  ASSERT_TRUE(found.ok()) << found.outcome.text;
  EXPECT_EQ(found.value.settings.Text(), "38400 8O1");
  EXPECT_NE(found.value.Text().find("valid frames at 38400 8O1"), std::string::npos);
  EXPECT_GE(found.value.pairs, 2u);
}

}  // namespace
}  // namespace modbus::listen
