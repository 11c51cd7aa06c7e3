// Talks to the real tolvastra-sim process with plain libmodbus, over the pty
// and over TCP, as the client does.
#include <errno.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tools/sim/testing/simulator_process.h"

namespace {

using sim::testing::SimulatorProcess;

// Closes and frees the client even when an ASSERT leaves the test early. Both calls are needed, as
// modbus_free does not close the port.
struct ModbusContext {
  modbus_t* ctx = nullptr;
  ~ModbusContext() {
    if (ctx) {
      modbus_close(ctx);
      modbus_free(ctx);
    }
  }
};

// Opens an RTU client on |path|, with a time-out generous for a loaded machine.
bool OpenRtu(ModbusContext* m, const std::string& path, int baud, char parity, int stop) {
  // Stored in the owner before the checks, so the context is freed even if the connection fails.
  m->ctx = modbus_new_rtu(path.c_str(), baud, parity, 8, stop);
  if (!m->ctx) return false;
  modbus_set_response_timeout(m->ctx, 1, 0);
  return modbus_connect(m->ctx) == 0;
}

int ReadOne(modbus_t* ctx, int slave, int reg, uint16_t* value) {
  modbus_set_slave(ctx, slave);
  // Drops bytes left over from an earlier time-out or broken reply, which could otherwise be taken
  // for the answer to this request.
  modbus_flush(ctx);
  // Gives 1, the number of registers read, or -1 with the reason in errno.
  return modbus_read_input_registers(ctx, reg, 1, value);
}

class SimulatorIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A failed ASSERT here keeps the test body from running. Each test has its own process, so
    // changed addresses, faults and request counts do not carry over.
    ASSERT_TRUE(sim_.Start({}, &error)) << error;
    ASSERT_FALSE(sim_.serial_path().empty());
    ASSERT_GT(sim_.tcp_port(), 0);
  }
  SimulatorProcess sim_;
};

TEST_F(SimulatorIntegration, IdentifiesDevicesOverThePty) {
  ModbusContext m;
  ASSERT_TRUE(OpenRtu(&m, sim_.serial_path(), 19200, 'E', 1)) << modbus_strerror(errno);
  uint16_t value = 0;
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 12345);
  EXPECT_EQ(ReadOne(m.ctx, 3, 11, &value), -1);
  // Device 3 is present and answers with an exception, since its identification sits at 4096.
  // Address 2 below has no device, so that request meets silence and a time-out.
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(ReadOne(m.ctx, 3, 4096, &value), 1);
  EXPECT_EQ(value, 4660);
  EXPECT_EQ(ReadOne(m.ctx, 2, 11, &value), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // Four reads were sent, so the unanswered request to address 2 counts too.
  EXPECT_EQ(sim_.Command("requests"), "requests 4");
}

TEST_F(SimulatorIntegration, MismatchedLineStaysSilent) {
  ModbusContext m;
  // The pty carries the bytes intact whatever the settings, so the silence has to come from the
  // simulator comparing the client's line with the device's.
  ASSERT_TRUE(OpenRtu(&m, sim_.serial_path(), 9600, 'N', 1));
  uint16_t value = 0;
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(SimulatorIntegration, WritesAndCommSettingsFollowTheDevice) {
  ModbusContext m;
  ASSERT_TRUE(OpenRtu(&m, sim_.serial_path(), 19200, 'E', 1));
  modbus_set_slave(m.ctx, 1);
  ASSERT_EQ(modbus_write_register(m.ctx, 770, 12), 1) << modbus_strerror(errno);
  uint16_t value = 0;
  ASSERT_EQ(ReadOne(m.ctx, 1, 770, &value), 1);
  EXPECT_EQ(value, 12);
  uint16_t words[2] = {0x0000, 0x4E20};  // 20000 h, most significant word first
  modbus_set_slave(m.ctx, 1);
  EXPECT_EQ(modbus_write_registers(m.ctx, 783, 2, words), 2);
  modbus_set_slave(m.ctx, 1);
  // The value is refused with an exception reply, which is why errno names a bad value and not a
  // time-out.
  EXPECT_EQ(modbus_write_register(m.ctx, 770, 999), -1);
  EXPECT_EQ(errno, EMBXILVAL);

  // Address 1 -> 9: the reply still comes from address 1.
  modbus_set_slave(m.ctx, 1);
  ASSERT_EQ(modbus_write_register(m.ctx, 800, 9), 1) << modbus_strerror(errno);
  EXPECT_EQ(ReadOne(m.ctx, 9, 11, &value), 1);
  // Baud 9600 (choice 1): answered at 19200, then only at 9600.
  modbus_set_slave(m.ctx, 9);
  ASSERT_EQ(modbus_write_register(m.ctx, 801, 1), 1) << modbus_strerror(errno);
  // The write was still answered at 19200, but this client has not changed its speed, so the
  // device no longer hears it.
  EXPECT_EQ(ReadOne(m.ctx, 9, 11, &value), -1);
  // The command names the device by its start-up address 1, while the last number of the answer is
  // its present address 9.
  EXPECT_EQ(sim_.Command("line 1"), "line 9600 E 1 9");
  ModbusContext slow;
  modbus_close(m.ctx);
  ASSERT_TRUE(OpenRtu(&slow, sim_.serial_path(), 9600, 'E', 1));
  EXPECT_EQ(ReadOne(slow.ctx, 9, 11, &value), 1);
}

TEST_F(SimulatorIntegration, MotorCommandMovesLiveValues) {
  ModbusContext m;
  ASSERT_TRUE(OpenRtu(&m, sim_.serial_path(), 19200, 'E', 1));
  modbus_set_slave(m.ctx, 1);
  ASSERT_EQ(modbus_write_register(m.ctx, 770, 1), 1);  // 1 s start ramp
  ASSERT_EQ(modbus_write_register(m.ctx, 512, 1), 1);
  uint16_t state = 0, current = 0;
  // The ramp runs in real time, so the state is asked for every 100 ms. The 30 second limit only
  // matters on a heavily loaded machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(ReadOne(m.ctx, 1, 260, &state), 1);
    if (state == 2) break;  // running
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Needed after the loop, which also ends when the deadline passes without the motor running.
  EXPECT_EQ(state, 2);
  ASSERT_EQ(ReadOne(m.ctx, 1, 256, &current), 1);
  EXPECT_GT(current, 500);  // about 58 A at full output
}

TEST_F(SimulatorIntegration, FaultsAndUnplug) {
  ModbusContext m;
  ASSERT_TRUE(OpenRtu(&m, sim_.serial_path(), 19200, 'E', 1));
  uint16_t value = 0;
  ASSERT_EQ(sim_.Command("fault 1 badcrc"), "ok");
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), -1);
  EXPECT_EQ(errno, EMBBADCRC);
  // The read now fails with the exception and no longer with a bad checksum, so the new fault has
  // taken the place of the previous one.
  ASSERT_EQ(sim_.Command("fault 1 exception 11"), "ok");
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), -1);
  EXPECT_EQ(errno, EMBXSFAIL);
  ASSERT_EQ(sim_.Command("clear 1"), "ok");
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), 1);

  ASSERT_EQ(sim_.Command("unplug"), "ok");
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), -1);
  // The client still holds the slave of a pty whose master is closed, and reading or writing it
  // gives EIO.
  EXPECT_EQ(errno, EIO);
  std::string answer = sim_.Command("replug");
  ASSERT_TRUE(answer.starts_with("ok /")) << answer;
  // Cutting off the three characters of "ok " leaves the path. The helper must have taken over the
  // new path as well.
  EXPECT_EQ(sim_.serial_path(), answer.substr(3));
  // A new client is needed, because the old one's descriptor belongs to the pty that went away.
  ModbusContext again;
  ASSERT_TRUE(OpenRtu(&again, sim_.serial_path(), 19200, 'E', 1));
  EXPECT_EQ(ReadOne(again.ctx, 1, 11, &value), 1);
}

TEST_F(SimulatorIntegration, LateReplyArrivesAfterTheTimeOutAndTruncatedOneNeverCompletes) {
  ModbusContext m;
  ASSERT_TRUE(OpenRtu(&m, sim_.serial_path(), 19200, 'E', 1));
  uint16_t value = 0;
  ASSERT_EQ(sim_.Command("fault 1 truncated"), "ok");
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), -1);
  // Without an address the command clears the fault set for device 1 as well.
  ASSERT_EQ(sim_.Command("clear"), "ok");
  ASSERT_EQ(sim_.Command("fault 1 late 11"), "ok");
  EXPECT_EQ(ReadOne(m.ctx, 1, 11, &value), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The late reply still comes: it waits in the line for the next request.
  pollfd pfd{modbus_get_socket(m.ctx), POLLIN, 0};
  // Waits up to 10 seconds, well beyond the client's own time-out of 1 second.
  ASSERT_EQ(poll(&pfd, 1, 10000), 1);
  uint8_t stale[16];
  // Address, function code, byte count, two data bytes and two CRC bytes make 7. Reading them here
  // also empties the line for the next request.
  EXPECT_EQ(read(pfd.fd, stale, sizeof stale), 7);
  EXPECT_EQ(stale[0], 1);
  EXPECT_EQ(ReadOne(m.ctx, 1, 259, &value), 1);  // other registers answer at once
}

TEST(SimulatorLink, PtyLinkFollowsUnplugAndReplugWithWireTiming) {
  // The process number keeps test runs on the same machine from using each other's link.
  std::string link = ::testing::TempDir() + "tolvastra-sim-link-" + std::to_string(getpid());
  SimulatorProcess sim;
  std::string error;
  // The device is at address 5 with 9600 baud, no parity and two stop bits, so the client below
  // must open the link with the same settings.
  ASSERT_TRUE(sim.Start(
      {"--pty-link", link, "--no-tcp", "--wire-timing", "--device", "5::9600:N:2"}, &error))
      << error;
  char target[256] = {};
  // readlink adds no terminating zero; the zeroed array, with one byte held back, supplies it.
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(sim.serial_path(), target);
  ModbusContext m;
  ASSERT_TRUE(OpenRtu(&m, link, 9600, 'N', 2));
  uint16_t value = 0;
  EXPECT_EQ(ReadOne(m.ctx, 5, 11, &value), 1);
  EXPECT_EQ(value, 12345);
  ASSERT_EQ(sim.Command("unplug"), "ok");
  EXPECT_NE(access(link.c_str(), F_OK), 0);
  ASSERT_TRUE(sim.Command("replug").starts_with("ok "));
  // Cleared again, because a shorter new path would otherwise keep the tail of the old one.
  std::fill(std::begin(target), std::end(target), 0);
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(sim.serial_path(), target);
  sim.Stop();
  EXPECT_NE(access(link.c_str(), F_OK), 0);  // removed on exit
}

TEST_F(SimulatorIntegration, ServesModbusTcp) {
  ModbusContext m;
  m.ctx = modbus_new_tcp("127.0.0.1", sim_.tcp_port());
  ASSERT_TRUE(m.ctx);
  modbus_set_response_timeout(m.ctx, 1, 0);
  ASSERT_EQ(modbus_connect(m.ctx), 0) << modbus_strerror(errno);
  uint16_t value = 0;
  modbus_set_slave(m.ctx, 1);
  ASSERT_EQ(modbus_read_input_registers(m.ctx, 11, 1, &value), 1) << modbus_strerror(errno);
  EXPECT_EQ(value, 12345);
  ASSERT_EQ(modbus_write_register(m.ctx, 770, 9), 1);
  // Reads the register through the control input, which shows that the TCP write reached the
  // simulator's own registers.
  EXPECT_EQ(sim_.Command("get tcp 770"), "value 9");
  EXPECT_EQ(modbus_read_input_registers(m.ctx, 4096, 1, &value), -1);
  // The device behind the TCP port identifies itself at register 11, so 4096 is unmapped there.
  EXPECT_EQ(errno, EMBXILADD);
}

TEST(SimulatorProcessFixture, CommandsAfterQuitFailQuietly) {
  SimulatorProcess sim;
  // With both ports off, the control input is the only way to reach the process; the path is then
  // empty and the port 0.
  ASSERT_TRUE(sim.Start({"--no-serial", "--no-tcp"}));
  EXPECT_EQ(sim.serial_path(), "");
  EXPECT_EQ(sim.tcp_port(), 0);
  EXPECT_EQ(sim.Command("quit"), "ok");
  EXPECT_EQ(sim.Command("requests"), "");
  // Asked twice, so that a repeated command to the ended process is shown to return an empty
  // answer as well, without blocking the test or ending it.
  EXPECT_EQ(sim.Command("requests"), "");
}

TEST(SimulatorProcessFixture, ReportsABadCommandLine) {
  SimulatorProcess sim;
  std::string error;
  // No profile has the name NOPE, so the start must fail with a message and leave no process
  // running.
  EXPECT_FALSE(sim.Start({"--device", "1:1,profile=NOPE"}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(sim.running());
}

}  // namespace
