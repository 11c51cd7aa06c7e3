// The device session against the soft-starter simulator: a real
// pseudo-terminal and real loopback TCP, real Modbus frames both ways.
#include "modbus/device_session.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

constexpr int kMsw = 1;
constexpr int kLsw = 2;
constexpr int kFastTimeoutMs = 40;

// The error a session reports for |path| in a child process without rights
// to it: the path's mode is cleared and a root child drops to nobody.
std::string ErrorWithoutAccess(const std::string& path) {
  struct stat before;
  if (stat(path.c_str(), &before) != 0 || chmod(path.c_str(), 0) != 0) return "cannot chmod";
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(1);
    }
    DeviceSession session;
    const std::string error =
        session.Connect(LineSettings::Serial(path, 19200, 'E'), {1, 1}, 40).text;
    ssize_t written = write(fds[1], error.data(), error.size());
    _exit(written == static_cast<ssize_t>(error.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string error;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  chmod(path.c_str(), before.st_mode & 07777);
  return error;
}

class DeviceSessionTest : public ::testing::Test {
 protected:
  void StartSimulator(std::vector<std::string> args) {
    std::string error;
    ASSERT_TRUE(sim_.Start(args, &error)) << error;
  }
  // Connects at 19200 E 1 over |first|..|last|.
  Outcome Connect(int first, int last, std::atomic<int>* found = nullptr) {
    return session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {first, last},
                            kFastTimeoutMs, found);
  }
  std::string Get(int address, int reg) {
    return sim_.Command("get " + std::to_string(address) + " " + std::to_string(reg));
  }
  void Set(int address, int reg, int value) {
    ASSERT_EQ(sim_.Command("set " + std::to_string(address) + " " + std::to_string(reg) + " " +
                           std::to_string(value)),
              "ok");
  }

  sim::testing::SimulatorProcess sim_;
  DeviceSession session_;
};

TEST_F(DeviceSessionTest, ScansARangeAndListsDevicesInAddressOrder) {
  StartSimulator({"--no-tcp", "--device", "3:5678:19200:E:1", "--device", "1:1234:19200:E:1"});
  std::atomic<int> found{0};
  ASSERT_TRUE(Connect(1, 3, &found));
  EXPECT_EQ(found, 2);
  EXPECT_EQ(session_.DevicesJson(),
            R"([{"deviceIDCode":"1234","address":1},{"deviceIDCode":"5678","address":3}])");
  ConnectionParameters p = session_.Parameters();
  EXPECT_EQ(p.line.Where(), sim_.serial_path());
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).baud_rate, 19200);
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).parity, 'E');
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).data_bits, 8);
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).stop_bits, 1);
  EXPECT_EQ(p.min_address, 1);
  EXPECT_EQ(p.max_address, 3);
  EXPECT_EQ(p.timeout_ms, kFastTimeoutMs);

  // Renaming follows a device whose address was changed.
  EXPECT_TRUE(session_.ChangeDeviceAddress(3, 7));
  EXPECT_FALSE(session_.ChangeDeviceAddress(3, 8));
  session_.NarrowAddressRange();
  EXPECT_EQ(session_.Parameters().min_address, 1);
  EXPECT_EQ(session_.Parameters().max_address, 7);

  // On a line whose settings no device shares nothing answers; the line
  // stays open and the list is empty.
  EXPECT_FALSE(session_.Connect(LineSettings::Serial(sim_.serial_path(), 9600, 'E'), {1, 3},
                                kFastTimeoutMs));
  EXPECT_EQ(session_.DevicesJson(), "[]");
  EXPECT_TRUE(session_.IsConnected());
  EXPECT_TRUE(session_.Close());
  EXPECT_FALSE(session_.IsConnected());
}

// The device list is answered while a read waits out a silent device's
// time-out, not after it.
TEST_F(DeviceSessionTest, TheDeviceListAnswersWhileAReadWaitsForASilentDevice) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  ASSERT_TRUE(session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, 3000));
  ASSERT_EQ(sim_.Command("fault 1 silence"), "ok");
  const std::string asked_before = sim_.Command("requests");
  std::atomic<bool> read_ended{false};
  std::thread reader([&] {
    uint32_t value = 0;
    session_.ReadUnsigned(1, 256, 1, 0, Counting::kNone, &value);
    read_ended = true;
  });
  // Until the request is on the line the reader may not hold the session yet.
  while (sim_.Command("requests") == asked_before) std::this_thread::yield();
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"1234","address":1}])");
  EXPECT_EQ(session_.FoundDeviceCount(), 1);
  EXPECT_FALSE(read_ended);
  reader.join();
}

TEST_F(DeviceSessionTest, IdentifiesAModelThatAnswersOnlyAtTheSecondRegister) {
  // Register 11 answers with an exception; 4096 carries the code.
  StartSimulator({"--no-tcp", "--device", "2:4660:19200:E:1,idreg=4096"});
  ASSERT_TRUE(Connect(2, 2));
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"4660","address":2}])");
}

TEST_F(DeviceSessionTest, ProbeLeavesStoredSettingsAndListAlone) {
  StartSimulator({"--no-tcp", "--device", "3:5678:19200:E:1"});
  ASSERT_TRUE(Connect(3, 3));
  ConnectionParameters before = session_.Parameters();
  EXPECT_TRUE(session_.ProbeRange(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {2, 4}, {},
                                  kFastTimeoutMs));
  EXPECT_FALSE(session_.ProbeRange(LineSettings::Serial(sim_.serial_path(), 19200, 'N'), {3, 3}, {},
                                   kFastTimeoutMs));
  EXPECT_EQ(std::get<SerialSettings>(session_.Parameters().line.link).baud_rate,
            std::get<SerialSettings>(before.line.link).baud_rate);
  EXPECT_EQ(session_.Parameters().min_address, 3);
  EXPECT_EQ(session_.FoundDeviceCount(), 0);
  EXPECT_TRUE(session_.IsConnected());  // the last probe's line stays open
}

TEST_F(DeviceSessionTest, ReadsWiderValuesInBothWordOrders) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  ASSERT_TRUE(Connect(1, 1));
  Set(1, 783, 0x0001);
  Set(1, 784, 0x0002);
  Set(1, 785, 0x0003);
  Set(1, 786, 0x0004);
  uint32_t value = 0;
  EXPECT_EQ(session_.ReadUnsigned(1, 783, 2, kMsw, Counting::kAll, &value), 2);
  EXPECT_EQ(value, 65538u);
  EXPECT_EQ(session_.ReadUnsigned(1, 783, 2, kLsw, Counting::kAll, &value), 2);
  EXPECT_EQ(value, 131073u);
  EXPECT_EQ(session_.ReadUnsigned(1, 783, 4, kMsw, Counting::kAll, &value), 4);
  EXPECT_EQ(value, 0x00030004u);  // registers +2 and +3 hold the low half
  EXPECT_EQ(session_.ReadUnsigned(1, 783, 4, kLsw, Counting::kAll, &value), 4);
  EXPECT_EQ(value, 0x00020001u);

  Set(1, 268, 0xFFF6);
  int32_t signed_value = 0;
  EXPECT_EQ(session_.ReadSigned(1, 268, 1, kMsw, Counting::kAll, &signed_value), 1);
  EXPECT_EQ(signed_value, -10);

  Set(1, 785, 0x437A);  // 250.5f is 0x437A8000
  Set(1, 786, 0x8000);
  float number = 0;
  EXPECT_EQ(session_.ReadFloat(1, 785, kMsw, Counting::kAll, &number), 2);
  EXPECT_EQ(number, 250.5f);

  uint16_t cells[3] = {0, 0, 0};
  EXPECT_EQ(session_.ReadBlock(1, 783, 3, cells, Counting::kAll), 3);
  EXPECT_EQ(cells[0], 1);
  EXPECT_EQ(cells[1], 2);
  EXPECT_EQ(cells[2], 0x437A);
}

TEST_F(DeviceSessionTest, WritesWordsInTheRequestedOrder) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  ASSERT_TRUE(Connect(1, 1));
  EXPECT_TRUE(session_.WriteValue(1, 768, 500, 1, 0, 0));
  EXPECT_EQ(Get(1, 768), "value 500");

  // 70000 is 0x0001'1170: order 1 puts the high word at the register.
  EXPECT_TRUE(session_.WriteValue(1, 783, 70000, 2, kMsw, 0));
  EXPECT_EQ(Get(1, 783), "value 1");
  EXPECT_EQ(Get(1, 784), "value 4464");
  EXPECT_TRUE(session_.WriteValue(1, 783, 70000, 2, kLsw, 0));
  EXPECT_EQ(Get(1, 783), "value 4464");
  EXPECT_EQ(Get(1, 784), "value 1");

  EXPECT_TRUE(session_.WriteFloat(1, 785, 250.5f, kMsw, 0));
  EXPECT_EQ(Get(1, 785), "value 17274");  // 0x437A
  EXPECT_EQ(Get(1, 786), "value 32768");  // 0x8000

  // A count other than 1, 2 or 4 writes nothing.
  EXPECT_FALSE(session_.WriteValue(1, 768, 600, 3, 0, 0));
  EXPECT_EQ(Get(1, 768), "value 500");
}

TEST_F(DeviceSessionTest, TellsTheSubscriberOnceAfterTenCountedFailures) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  ASSERT_TRUE(Connect(1, 1));
  std::atomic<int> first{0};
  std::atomic<int> notices{0};
  std::string devices_at_notice;
  session_.SetLostConnectionSubscriber([&first] { ++first; });
  // Replaces the first. It may use the session: the lock is released first.
  session_.SetLostConnectionSubscriber([&] {
    ++notices;
    devices_at_notice = session_.DevicesJson();
  });
  ASSERT_EQ(sim_.Command("fault 1 silence"), "ok");
  uint32_t value = 0;

  // Nine counted failures; failures of protected reads do not count.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), -1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kResetOnly, &value), -1);
  EXPECT_TRUE(session_.IsConnected());
  // A success resets the count.
  ASSERT_EQ(sim_.Command("clear"), "ok");
  EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), 1);
  ASSERT_EQ(sim_.Command("fault 1 silence"), "ok");
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), -1);
  EXPECT_TRUE(session_.IsConnected());
  EXPECT_EQ(notices, 0);

  // A count of 3 sends nothing but is the tenth failure.
  EXPECT_EQ(session_.ReadUnsigned(1, 768, 3, 0, Counting::kAll, &value), 0);
  std::string before = sim_.Command("requests");
  EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), -1);
  EXPECT_EQ(sim_.Command("requests"), before);  // noticed before sending
  ASSERT_EQ(notices, 1);
  EXPECT_EQ(devices_at_notice, "[]");  // closed before the notice
  EXPECT_EQ(session_.DevicesJson(), "[]");

  EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), -1);
  EXPECT_FALSE(session_.WriteValue(1, 768, 1, 1, 0, 0));
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(first, 0);
}

TEST_F(DeviceSessionTest, AStoppedWorkerSendsNothingMore) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  ASSERT_TRUE(Connect(1, 1));
  std::stop_source stop;
  int before_stop = 0;
  int after_stop = 0;
  bool wrote = true;
  std::string requests_before;
  std::thread worker([&] {
    WorkerStopScope scope(stop.get_token());
    uint32_t value = 0;
    before_stop = session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value);
    requests_before = sim_.Command("requests");
    stop.request_stop();
    after_stop = session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value);
    wrote = session_.WriteValue(1, 768, 500, 1, 0, 0).ok();
  });
  worker.join();
  EXPECT_EQ(before_stop, 1);
  EXPECT_EQ(after_stop, -1);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(sim_.Command("requests"), requests_before);
  // The stop belongs to that worker: this thread still uses the bus.
  uint32_t value = 0;
  EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), 1);
}

// A scan that finds nobody and a scan that was stopped both find no device;
// the code tells them apart (a page reports only the first), neither has a
// reason to show.
TEST_F(DeviceSessionTest, AConnectFindingNobodyIsAFailureAndAStoppedOneIsCancelled) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  const Outcome nobody = Connect(2, 3);
  EXPECT_FALSE(nobody);
  EXPECT_EQ(nobody.code, query::kConnectionFailure);
  EXPECT_EQ(nobody.text, "");

  std::stop_source stopped_before;
  stopped_before.request_stop();
  const Outcome before =
      session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, kFastTimeoutMs,
                       nullptr, stopped_before.get_token());
  EXPECT_FALSE(before);
  EXPECT_EQ(before.code, query::kCancelled);

  // Stopped while asking silent addresses, before the scan reaches the end.
  std::stop_source stopped_during;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped_during.request_stop();
  });
  const Outcome during =
      session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {2, 247},
                       kFastTimeoutMs, nullptr, stopped_during.get_token());
  stopper.join();
  EXPECT_FALSE(during);
  EXPECT_EQ(during.code, query::kCancelled);
  EXPECT_EQ(during.text, "");
}

TEST_F(DeviceSessionTest, ConnectsOverTcpToUnitOneAndReconnectsToTheSamePort) {
  StartSimulator({"--no-serial", "--tcp-device", "4321"});
  std::atomic<int> found{0};
  ASSERT_TRUE(session_.Connect(LineSettings::Tcp("127.0.0.1", sim_.tcp_port()), {}, 0, &found));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"4321","address":1}])");
  ConnectionParameters p = session_.Parameters();
  EXPECT_EQ(p.line.Where(), "127.0.0.1");
  EXPECT_EQ(std::get<TcpSettings>(p.line.link).port, sim_.tcp_port());
  EXPECT_TRUE(p.line.IsTcp());
  EXPECT_EQ(p.line.serial(), nullptr);  // no serial settings over TCP
  EXPECT_EQ(p.min_address, 1);
  EXPECT_EQ(p.max_address, 1);
  EXPECT_EQ(p.timeout_ms, 100);

  ASSERT_TRUE(session_.Reconnect(p));
  EXPECT_EQ(std::get<TcpSettings>(session_.Parameters().line.link).port, sim_.tcp_port());
  EXPECT_EQ(session_.FoundDeviceCount(), 1);

  // A unit whose identity register answers with an exception is not listed.
  ASSERT_EQ(sim_.Command("fault tcp exception 11"), "ok");
  EXPECT_FALSE(session_.Connect(LineSettings::Tcp("127.0.0.1", sim_.tcp_port()), {}, 40));
  EXPECT_EQ(session_.DevicesJson(), "[]");
}

TEST_F(DeviceSessionTest, ExplainsWhyALineCannotBeUsed) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  Outcome outcome =
      session_.Connect(LineSettings::Serial(sim_.serial_path(), 14400, 'E'), {1, 1}, 40);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kInvalidArgument);
  EXPECT_EQ(outcome.text, "Baud rate 14400 is not supported by the serial port");

  // Another program holding the line.
  int holder = open(sim_.serial_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  outcome = session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, 40);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kConnectionFailure);
  EXPECT_EQ(outcome.text,
            "Serial port " + sim_.serial_path() + " is busy: another program is using it");
  close(holder);
  EXPECT_TRUE(Connect(1, 1));
  session_.Close();

  EXPECT_EQ(ErrorWithoutAccess(sim_.serial_path()),
            "Permission denied on " + sim_.serial_path() + ": add yourself to the dialout group");

  outcome = session_.Connect(LineSettings::Tcp("127.0.0.1", 0), {}, 40);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.code, query::kInvalidArgument);
  EXPECT_EQ(outcome.text, "TCP port 0 is not valid");
}

// A second program (here a second session, as another instance of ours would
// be) asking for a line that is in use: whatever line settings it asks for,
// it is told the line is busy before it touches them, keeps nothing open,
// and the holder goes on as before.
TEST_F(DeviceSessionTest, ALineInUseIsBusyForASecondSessionAndStaysAsItWas) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1"});
  ASSERT_TRUE(Connect(1, 1));
  const struct {
    int baud;
    char parity;
  } requests[] = {{19200, 'E'}, {9600, 'N'}};
  for (const auto& r : requests) {
    SCOPED_TRACE(std::to_string(r.baud) + r.parity);
    DeviceSession second;
    Outcome outcome = second.Connect(LineSettings::Serial(sim_.serial_path(), r.baud, r.parity),
                                     {1, 1}, kFastTimeoutMs);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.code, query::kConnectionFailure);
    EXPECT_EQ(outcome.text,
              "Serial port " + sim_.serial_path() + " is busy: another program is using it");
    EXPECT_FALSE(second.IsConnected());
    uint32_t value = 7;
    EXPECT_EQ(second.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), -1);
    EXPECT_EQ(value, 0u);

    EXPECT_EQ(session_.ReadUnsigned(1, 768, 1, 0, Counting::kAll, &value), 1);
    EXPECT_EQ(Get(1, 768), "value " + std::to_string(value));
  }
  // Given up by its holder, the line is the second session's.
  session_.Close();
  DeviceSession second;
  EXPECT_TRUE(
      second.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, kFastTimeoutMs));
}

// A worker stopped while it writes a wide value: a stop that comes after the
// first word still lets the others follow, one that comes before writes none.
TEST_F(DeviceSessionTest, AStopBetweenTheWordsOfAValueLeavesNoHalfValue) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1,profile=VSX-30"});
  ASSERT_TRUE(Connect(1, 1));
  constexpr int kPauseMs = 300;  // the stop lands in the pause after the first word
  const struct {
    int count;
    int value;
    std::vector<int> words;  // low word first (order 2)
  } cases[] = {
      {2, 70000, {0x1170, 0x0001}},
      {4, -70000, {0xEE90, 0xFFFE, 0xFFFF, 0xFFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    for (int i = 0; i < c.count; ++i) Set(1, 783 + i, 0);
    std::stop_source stop;
    bool wrote = false;
    std::thread worker([&] {
      WorkerStopScope scope(stop.get_token());
      wrote = session_.WriteValue(1, 783, c.value, c.count, kLsw, kPauseMs).ok();
    });
    const std::string first_word = "value " + std::to_string(c.words[0]);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Get(1, 783) != first_word && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.request_stop();
    worker.join();
    EXPECT_TRUE(wrote);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(Get(1, 783 + i), "value " + std::to_string(c.words[i])) << "word " << i;
    }
  }

  // Stopped before the first word: nothing of the value is written.
  Set(1, 783, 0);
  Set(1, 784, 0);
  std::stop_source stop;
  stop.request_stop();
  bool wrote = true;
  std::thread worker([&] {
    WorkerStopScope scope(stop.get_token());
    wrote = session_.WriteValue(1, 783, 70000, 2, kLsw, kPauseMs).ok();
  });
  worker.join();
  EXPECT_FALSE(wrote);
  EXPECT_EQ(Get(1, 783), "value 0");
  EXPECT_EQ(Get(1, 784), "value 0");
}

// A close asked for (the connection page's cancel) at any moment of a
// value's write: the device keeps either the whole old value or the whole
// new one, never one word of each.
TEST_F(DeviceSessionTest, ACloseAtAnyPointOfAValueLeavesNoHalfValue) {
  StartSimulator({"--no-tcp", "--device", "1:1234:19200:E:1,profile=VSX-30"});
  constexpr int kPauseMs = 20;
  const struct {
    int count;
    int value;
    std::vector<int> words;  // low word first (order 2)
    int sweep_ms;            // longer than the whole write
  } cases[] = {
      {2, 70000, {0x1170, 0x0001}, 70},
      {4, -70000, {0xEE90, 0xFFFE, 0xFFFF, 0xFFFF}, 130},
  };
  for (const auto& c : cases) {
    int whole_old = 0, whole_new = 0;
    // From a close just before the write starts (which of the two threads
    // runs first at 0 ms is the scheduler's choice) to one after it ended.
    for (int at_ms = -1; at_ms <= c.sweep_ms; at_ms += at_ms < 0 ? 1 : 3) {
      SCOPED_TRACE(std::to_string(c.count) + " words, close after " + std::to_string(at_ms) +
                   " ms");
      for (int i = 0; i < c.count; ++i) Set(1, 783 + i, 0);
      // A time-out a loaded machine does not reach: only the close may cut
      // the write.
      ASSERT_TRUE(
          session_.Connect(LineSettings::Serial(sim_.serial_path(), 19200, 'E'), {1, 1}, 150));
      if (at_ms < 0) session_.CloseSoon();
      std::thread writer(
          [&] { (void)session_.WriteValue(1, 783, c.value, c.count, kLsw, kPauseMs); });
      if (at_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(at_ms));
        session_.CloseSoon();
      }
      writer.join();
      int new_words = 0;
      for (int i = 0; i < c.count; ++i) {
        std::string word = Get(1, 783 + i);
        if (word == "value " + std::to_string(c.words[i])) {
          ++new_words;
        } else {
          EXPECT_EQ(word, "value 0") << "word " << i;
        }
      }
      EXPECT_TRUE(new_words == 0 || new_words == c.count) << new_words << " words written";
      whole_old += new_words == 0;
      whole_new += new_words == c.count;
    }
    // The sweep covered both sides of the write.
    EXPECT_GT(whole_old, 0);
    EXPECT_GT(whole_new, 0);
  }
}

}  // namespace
}  // namespace modbus
