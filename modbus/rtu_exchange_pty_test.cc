// Direction control on a real descriptor: the simulator's pseudo-terminal
// carries the frames, and the modem lines (which a pseudo-terminal lacks)
// are faked. RTS goes up before every frame the exchange writes and down
// only once the frame's characters have left, also for a request asked twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "modbus/late_reply.h"
#include "modbus/rtu_exchange.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using Clock = RtuLine::Clock;

// What happened on the line, in order: a write beginning, RTS changes.
struct Event {
  enum Kind { kWrite, kRtsUp, kRtsDown } kind;
  Clock::time_point at;
  size_t bytes = 0;
};
using Events = std::vector<Event>;

class RecordingLine : public FdLine {
 public:
  RecordingLine(int fd, Events* events) : FdLine(fd), events_(events) {}
  bool Write(const Bytes& bytes) override {
    events_->push_back({Event::kWrite, Clock::now(), bytes.size()});
    return FdLine::Write(bytes);
  }

 private:
  Events* events_;
};

class RecordingModem : public ModemLines {
 public:
  explicit RecordingModem(Events* events) : events_(events) {}
  bool SetRts(bool up) override {
    events_->push_back({up ? Event::kRtsUp : Event::kRtsDown, Clock::now()});
    return true;
  }

 private:
  Events* events_;
};

int OpenLine(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B19200);
  cfsetospeed(&tio, B19200);
  tio.c_cflag |= PARENB | CLOCAL | CREAD;
  tio.c_cflag &= ~PARODD;
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

TEST(RtuExchangePty, RtsIsUpAroundEveryFrameOnTheLine) {
  sim::testing::SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start({"--no-tcp", "--wire-timing", "--device", "1:1234:19200:E:1"}, &error))
      << error;
  int fd = OpenLine(sim.serial_path());
  ASSERT_GE(fd, 0);
  Events events;
  const int character_us = CharacterMicroseconds(19200, 'E', 8, 1);
  RtuExchange exchange(std::make_unique<RecordingLine>(fd, &events), 100, character_us);
  exchange.UseRtsDirection(std::make_unique<RecordingModem>(&events));
  int ok = 0;
  for (int i = 0; i < 5; ++i) {
    if (exchange.Exchange({1, 4, 256 + i, 1}, false).result == ExchangeResult::kOk) ++ok;
  }
  // A request that gets no reply leaves the next one asked twice.
  ASSERT_EQ(sim.Command("fault 1 silence"), "ok");
  exchange.Exchange({1, 4, 256, 1}, false);
  ASSERT_EQ(sim.Command("clear 1"), "ok");
  exchange.Exchange({1, 4, 257, 1}, false);
  close(fd);
  EXPECT_EQ(ok, 5);
  ASSERT_EQ(events.size() % 3, 0u);
  size_t writes = 0;
  for (size_t i = 0; i < events.size(); i += 3) {
    EXPECT_EQ(events[i].kind, Event::kRtsUp);
    ASSERT_EQ(events[i + 1].kind, Event::kWrite);
    EXPECT_EQ(events[i + 2].kind, Event::kRtsDown);
    const auto on_wire = std::chrono::microseconds(character_us * events[i + 1].bytes);
    EXPECT_GE(events[i + 2].at - events[i + 1].at, on_wire);
    ++writes;
  }
  // 5 reads, the silent one, and the one after it asked twice.
  EXPECT_GE(writes, 8u);
}

}  // namespace
}  // namespace modbus
