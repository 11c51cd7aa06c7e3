// The device session against a misbehaving bus: the simulator's late, bad,
// refused, cut and silent replies and an unplugged port. Each must end in a
// failure the caller sees, never in a wrong value taken for an answer, and
// never in a call that does not come back.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/testing/two_device_bus.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 100;
constexpr int kLateMs = 300;
constexpr int kRegisterA = 768;
constexpr int kRegisterB = 769;
constexpr int kValueA = 1111;
constexpr int kValueB = 2222;
// Far above any time-out of a bus call; only a hang gets near it.
constexpr auto kWatchdog = std::chrono::seconds(30);

// Runs |operation| on its own thread and returns its result. A call still
// running after kWatchdog cannot be recovered in-process, so the run ends with
// the name of the call rather than hanging the whole test suite.
template <class Operation>
auto CallReturns(const std::string& what, Operation operation) {
  std::packaged_task<decltype(operation())()> task(std::move(operation));
  auto result = task.get_future();
  std::thread runner(std::move(task));
  if (result.wait_for(kWatchdog) != std::future_status::ready) {
    std::fprintf(stderr, "'%s' did not return within %lld s\n", what.c_str(),
                 static_cast<long long>(kWatchdog.count()));
    std::abort();
  }
  runner.join();
  return result.get();
}

class DeviceSessionFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(testing::TwoDeviceBusArguments(kLateMs), &error)) << error;
    // Every register holds its own value, so a shifted answer shows. The TCP
    // unit is unit 1 and holds what serial device 1 holds.
    for (auto [device, slave] : {std::pair{"1", 1}, {"3", 3}, {"tcp", 1}}) {
      Set(device, kRegisterA, kValueA + slave);
      Set(device, kRegisterB, kValueB + slave);
    }
  }
  void Set(const std::string& device, int reg, int value) {
    ASSERT_EQ(
        sim_.Command("set " + device + " " + std::to_string(reg) + " " + std::to_string(value)),
        "ok");
  }
  void Fault(const std::string& target, const std::string& kind, int reg) {
    ASSERT_EQ(sim_.Command("fault " + target + " " + kind + " " + std::to_string(reg)), "ok");
  }
  Outcome ConnectSerial(DeviceSession& session) {
    return session.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 3},
                           kTimeoutMs);
  }
  Outcome ConnectTcp(DeviceSession& session) {
    return session.Connect(LineSettings::Tcp("127.0.0.1", sim_.tcp_port()), {}, kTimeoutMs);
  }
  // One counted single-register read; |value| gets what the session reported.
  int Read(DeviceSession& session, int slave, int reg, uint32_t* value) {
    *value = 12345;  // the session must overwrite it, with 0 on failure
    return CallReturns("read " + std::to_string(reg), [&] {
      return session.ReadUnsigned(slave, reg, 1, 0, Counting::kAll, value);
    });
  }

  sim::testing::SimulatorProcess sim_;
};

// The float whose words, low half first, are the values registers A and B of
// |slave| already hold.
float SameWordsAsFloat(int slave) {
  uint32_t bits = (static_cast<uint32_t>(kValueB + slave) << 16) | (kValueA + slave);
  float real;
  std::memcpy(&real, &bits, sizeof real);
  return real;
}

struct FaultCase {
  const char* kind;
  bool tcp;
};

std::string CaseName(const FaultCase& c) {
  return std::string(c.kind) + (c.tcp ? " over TCP" : " on the serial line");
}

// Every faulty reply fails reads and writes of the register it hits, and
// leaves the line in step: the next request gets its own answer.
TEST_F(DeviceSessionFaultsTest, FaultyRepliesFailAndLeaveTheLineInStep) {
  const FaultCase cases[] = {
      {"silence", false}, {"badcrc", false}, {"exception", false}, {"truncated", false},
      {"silence", true},  {"badcrc", true},  {"exception", true},  {"truncated", true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(CaseName(c));
    DeviceSession session;
    ASSERT_TRUE(c.tcp ? ConnectTcp(session) : ConnectSerial(session));
    const int slave = 1;
    Fault(c.tcp ? "tcp" : "1", c.kind, kRegisterA);

    uint32_t value = 0;
    EXPECT_NE(Read(session, slave, kRegisterA, &value), 1);
    EXPECT_EQ(value, 0u);
    float real = 1.5f;
    int words = CallReturns("float read", [&] {
      return session.ReadFloat(slave, kRegisterA, 2, Counting::kAll, &real);
    });
    EXPECT_NE(words, 2);
    EXPECT_EQ(real, 0.0f);
    uint16_t cells[2] = {7, 7};
    int block = CallReturns("block read", [&] {
      return session.ReadBlock(slave, kRegisterA, 2, cells, Counting::kAll);
    });
    EXPECT_LT(block, 1);
    EXPECT_EQ(cells[0], 7);  // nothing read, nothing copied
    EXPECT_EQ(cells[1], 7);
    // The device may have stored the value before its reply went wrong, so
    // the same value is written back.
    EXPECT_FALSE(CallReturns("single write", [&] {
      return session.WriteValue(slave, kRegisterA, kValueA + slave, 1, 0, 0).ok();
    }));
    EXPECT_FALSE(CallReturns("float write", [&] {
      return session.WriteFloat(slave, kRegisterA, SameWordsAsFloat(slave), 2, 0).ok();
    }));

    // A register the fault does not hit answers with its own value.
    EXPECT_EQ(Read(session, slave, kRegisterB, &value), 1);
    EXPECT_EQ(value, static_cast<uint32_t>(kValueB + slave));
    ASSERT_EQ(sim_.Command("clear"), "ok");
    EXPECT_EQ(Read(session, slave, kRegisterA, &value), 1);
    EXPECT_EQ(value, static_cast<uint32_t>(kValueA + slave));
    EXPECT_TRUE(session.IsConnected());
  }
}

// A reply that comes after the time-out must not be taken as the answer to
// the next request, whether that goes to the same device or another one.
TEST_F(DeviceSessionFaultsTest, ALateReplyDoesNotShiftLaterAnswers) {
  const struct {
    const char* name;
    bool tcp;
    int next_slave;
  } cases[] = {
      {"same device on the serial line", false, 1},
      {"other device on the serial line", false, 3},
      {"same unit over TCP", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSession session;
    ASSERT_TRUE(c.tcp ? ConnectTcp(session) : ConnectSerial(session));
    Fault(c.tcp ? "tcp" : "1", "late", kRegisterA);

    uint32_t value = 0;
    EXPECT_NE(Read(session, 1, kRegisterA, &value), 1);
    EXPECT_EQ(value, 0u);
    // The simulator planned the late reply before the read gave up. Once that
    // time is past, two control round trips prove its loop has sent it: the
    // stale reply now waits in our input.
    auto sent_by = Clock::now() + std::chrono::milliseconds(kLateMs + 20);
    while (Clock::now() < sent_by) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(sim_.Command("requests"), "");
    ASSERT_NE(sim_.Command("requests"), "");

    int expected = kValueB + c.next_slave;
    EXPECT_EQ(Read(session, c.next_slave, kRegisterB, &value), 1);
    EXPECT_EQ(value, static_cast<uint32_t>(expected));
    // And the answers stay in step afterwards.
    EXPECT_EQ(Read(session, c.next_slave, kRegisterB, &value), 1);
    EXPECT_EQ(value, static_cast<uint32_t>(expected));
    ASSERT_EQ(sim_.Command("clear"), "ok");
  }
}

// Pulling the adapter out: every operation fails at once instead of
// waiting, and the tenth counted failure turns into one lost-connection
// notice at the next operation.
TEST_F(DeviceSessionFaultsTest, AnUnpluggedPortFailsEveryCallAndReportsTheLossOnce) {
  DeviceSession session;
  ASSERT_TRUE(ConnectSerial(session));
  int notices = 0;
  session.SetLostConnectionSubscriber([&notices] { ++notices; });
  ASSERT_EQ(sim_.Command("unplug"), "ok");

  uint32_t value = 0;
  EXPECT_FALSE(CallReturns("write after unplug", [&] {
    return session.WriteValue(1, kRegisterA, kValueA + 1, 1, 0, 0).ok();
  }));
  EXPECT_TRUE(session.IsConnected());  // writes do not count
  for (int i = 0; i < DeviceSession::kFailureThreshold; ++i) {
    EXPECT_EQ(Read(session, 1, kRegisterA, &value), -1) << "read " << i;
    EXPECT_EQ(value, 0u);
  }
  EXPECT_EQ(notices, 0);

  EXPECT_EQ(Read(session, 1, kRegisterA, &value), -1);
  ASSERT_EQ(notices, 1);
  EXPECT_FALSE(session.IsConnected());
  EXPECT_EQ(session.DevicesJson(), "[]");

  EXPECT_EQ(Read(session, 3, kRegisterA, &value), -1);
  EXPECT_FALSE(session.WriteValue(1, kRegisterA, 1, 1, 0, 0));
  EXPECT_EQ(notices, 1);

  // Plugged in again, a reconnect finds the devices on the new line.
  std::string replug = sim_.Command("replug");
  ASSERT_EQ(replug.rfind("ok /dev/", 0), 0u) << replug;
  EXPECT_TRUE(CallReturns("reconnect", [&] {
    return session.Connect(LineSettings::Serial(replug.substr(3), 19200, 'E'), {1, 3}, kTimeoutMs)
        .ok();
  }));
  EXPECT_EQ(Read(session, 3, kRegisterA, &value), 1);
  EXPECT_EQ(value, static_cast<uint32_t>(kValueA + 3));
}

// A program killed while it held the line never puts the line settings back.
// The next program asking for the same settings must still get the port.
TEST_F(DeviceSessionFaultsTest, AClientThatDiedOnTheLineDoesNotLockOutTheNext) {
  modbus_t* dead = modbus_new_rtu(sim_.serial_path().c_str(), 19200, 'E', 8, 1);
  ASSERT_NE(dead, nullptr);
  ASSERT_EQ(modbus_connect(dead), 0);
  close(modbus_get_socket(dead));  // as the kernel does for a killed process
  modbus_free(dead);

  // A restarted program comes some time later; the simulator needs one turn
  // of its loop to see the hang-up. A line left refused stays refused, and
  // the wait ends in a failure.
  DeviceSession session;
  Outcome connected = Outcome::Failure(query::kConnectionFailure, "not tried");
  auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!connected && Clock::now() < give_up) {
    connected =
        session.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, kTimeoutMs);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(connected) << connected.text;
  EXPECT_EQ(session.FoundDeviceCount(), 1);
}

// A device a little slower than the time-out, on a line with real character
// times: its reply to one request lands while the next request waits, and on
// RTU it looks exactly like the answer to that one (same slave, function and
// length). The device is as slow for the next request, so whatever that
// request reports as its answer can only be the stale reply.
class LateReplyOnTheWireTest : public ::testing::Test {
 protected:
  // Just above the time-out: with the wire time the reply comes about 130 ms
  // after the request, while a request sent 10 ms after the time-out waits.
  static constexpr int kJustLateMs = 120;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start({"--no-tcp", "--wire-timing", "--late-ms", std::to_string(kJustLateMs),
                            "--device", "1:1234:19200:E:1,profile=VSX-30"},
                           &error))
        << error;
  }
  void Command(const std::string& line) { ASSERT_EQ(sim_.Command(line), "ok") << line; }
  void Late(std::initializer_list<int> registers) {
    for (int reg : registers) Command("fault 1 late " + std::to_string(reg));
  }
  // Lets every late reply land before the session goes, so none is left
  // for the next case.
  void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kJustLateMs + 100));
    ASSERT_EQ(sim_.Command("clear"), "ok");
  }

  sim::testing::SimulatorProcess sim_;
};

TEST_F(LateReplyOnTheWireTest, TheNextRequestOfEveryKindNeverTakesTheLateReply) {
  // Raw words that no other register of the cases holds.
  const int kWordA = 0x1111, kWordB = 0x2222, kWordC = 0x3333, kWordD = 0x4444;
  struct Case {
    const char* name;
    std::function<void(DeviceSession&)> first;  // times out; its reply comes late
    std::function<void(DeviceSession&)> next;   // checks what it reports
  };
  const Case cases[] = {
      {"single-register read",
       [](DeviceSession& s) {
         uint32_t value = 0;
         EXPECT_NE(s.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), 1);
       },
       [&](DeviceSession& s) {
         uint32_t value = 0;
         int result = s.ReadUnsigned(1, 769, 1, 0, Counting::kAll, &value);
         EXPECT_NE(value, static_cast<uint32_t>(kWordA)) << "768's value reported for 769";
         if (result == 1) {
           EXPECT_EQ(value, static_cast<uint32_t>(kWordB));
         }
       }},
      {"float read",
       [](DeviceSession& s) {
         float value = 0;
         EXPECT_NE(s.ReadFloat(1, 768, 2, Counting::kAll, &value), 2);
       },
       [&](DeviceSession& s) {
         uint32_t value = 0;
         int result = s.ReadUnsigned(1, 770, 2, 2, Counting::kAll, &value);
         uint32_t stale = (static_cast<uint32_t>(kWordB) << 16) | kWordA;
         EXPECT_NE(value, stale) << "768-769's words reported for 770-771";
         if (result == 2) {
           EXPECT_EQ(value, (static_cast<uint32_t>(kWordD) << 16) | kWordC);
         }
       }},
      {"block read",
       [](DeviceSession& s) {
         uint16_t cells[2] = {0, 0};
         EXPECT_NE(s.ReadBlock(1, 768, 2, cells, Counting::kAll), 2);
       },
       [&](DeviceSession& s) {
         uint16_t cells[2] = {0, 0};
         int result = s.ReadBlock(1, 770, 2, cells, Counting::kAll);
         EXPECT_NE(cells[0], kWordA) << "768's value reported for 770";
         if (result == 2) {
           EXPECT_EQ(cells[0], kWordC);
           EXPECT_EQ(cells[1], kWordD);
         }
       }},
      // The device confirms a write late: a second write must not take the
      // first's confirmation as its own.
      {"float write", [](DeviceSession& s) { EXPECT_FALSE(s.WriteFloat(1, 785, 100.0f, 2, 0)); },
       [](DeviceSession& s) { EXPECT_FALSE(s.WriteFloat(1, 785, 200.0f, 2, 0)); }},
      {"single-register write",
       [](DeviceSession& s) { EXPECT_FALSE(s.WriteValue(1, 768, 500, 1, 0, 0)); },
       [](DeviceSession& s) { EXPECT_FALSE(s.WriteValue(1, 768, 500, 1, 0, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSession session;
    ASSERT_TRUE(
        session.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, kTimeoutMs));
    Command("set 1 768 " + std::to_string(kWordA));
    Command("set 1 769 " + std::to_string(kWordB));
    Command("set 1 770 " + std::to_string(kWordC));
    Command("set 1 771 " + std::to_string(kWordD));
    Late({768, 769, 770, 771, 785});
    c.first(session);
    c.next(session);
    Settle();
  }
}

// Identification during a scan: a late reply at the first identity register
// must not pass for the answer at the second one.
TEST_F(LateReplyOnTheWireTest, AScanOrProbeListsNoDeviceFromAnotherRegistersReply) {
  Late({11, 4096});
  DeviceSession session;
  EXPECT_FALSE(
      session.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, kTimeoutMs));
  EXPECT_EQ(session.FoundDeviceCount(), 0);
  Settle();
  Late({11, 4096});
  EXPECT_FALSE(session.ProbeRange(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, {},
                                  kTimeoutMs));
  Settle();

  // Without the fault the same device is found at once.
  EXPECT_TRUE(
      session.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, kTimeoutMs));
}

}  // namespace
}  // namespace modbus
