// Device commands against the soft-starter simulator: real Modbus RTU on a
// pseudo-terminal. Each test starts its own bus.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <clocale>
#include <thread>

#include "modbus/commands/device_commands.h"
#include "modbus/testing/recording_history.h"
#include "tools/sim/testing/simulator_process.h"

namespace modbus {
namespace {

using Answer = Outcome;

// Generous for a loaded machine; silent addresses cost three of these.
constexpr int kTimeoutMs = 150;
// Default rate of StartBus, and the rate a shared bus has to be back at after one device was moved
// to another.
constexpr int kBaud = 19200;
// VSX-30 register map (webapp/profiles/VSX-30.json).
constexpr const char* kVsx = "12345,profile=VSX-30";

// Holds one simulator process and one session. GoogleTest builds a new fixture object for each
// test, so registers, faults, request counts and the device list do not carry over. A test has to
// start the simulator, through StartBus or directly, before it uses the other helpers.
class DeviceCommandBusTest : public ::testing::Test {
 protected:
  // Starts the simulator with |devices| ("ADDR:IDCODE..." specs) and
  // connects over [first, last] at |baud|, even parity, one stop bit.
  void StartBus(const std::vector<std::string>& devices, int first, int last, int baud = kBaud,
                char parity = 'E') {
    std::vector<std::string> args = {"--no-tcp"};
    for (const std::string& device : devices) {
      args.push_back("--device");
      args.push_back(device);
    }
    std::string error;
    // A failed ASSERT leaves this helper at once, so no connection is tried to a simulator that
    // did not start.
    ASSERT_TRUE(sim_.Start(args, &error)) << error;
    // Connecting also searches the address range for devices. Tests that depend on how many were
    // found check FoundDeviceCount themselves.
    session_.Connect(LineSettings::Serial(sim_.serial_path(), baud, parity), {first, last},
                     kTimeoutMs);
  }

  // Changes a register through the simulator's command channel and not over Modbus. The value is
  // the raw 16-bit cell, so -1 is passed as 65535.
  void Set(int address, int reg, int value) {
    ASSERT_EQ(sim_.Command("set " + std::to_string(address) + " " + std::to_string(reg) + " " +
                           std::to_string(value)),
              "ok");
  }
  // Returns the simulator's whole answer, such as "value 580", and the expectations compare that
  // full text.
  std::string Get(int address, int reg) {
    return sim_.Command("get " + std::to_string(address) + " " + std::to_string(reg));
  }
  // The simulator keeps a running total, so tests take a reading before and after a command and
  // compare the difference. Asking for the total does not raise it, which lets a test poll it
  // while a command runs.
  long Requests() {
    const std::string answer = sim_.Command("requests");
    EXPECT_EQ(answer.rfind("requests ", 0), 0u) << answer;
    // "requests " is nine characters long, so the number starts at offset 9: "requests 42" gives
    // 42.
    return std::atol(answer.c_str() + 9);
  }

  using Command = std::optional<Outcome> (*)(DeviceSession&, const std::string&, std::stop_token);
  // Runs a command that can be stopped with an empty stop token, which never reports a stop, so
  // the command must have an outcome. A missing one is recorded as a failure and replaced by a
  // default Outcome, which lets the calling test go on.
  Answer Run(Command command, const std::string& argument) {
    const std::optional<Outcome> outcome = command(session_, argument, {});
    EXPECT_TRUE(outcome) << argument;
    return outcome.value_or(Answer{});
  }
  // The counterpart of Run for commands that take no stop token and therefore return an outcome in
  // every case.
  Answer RunSync(Outcome (*command)(DeviceSession&, const std::string&),
                 const std::string& argument) {
    return command(session_, argument);
  }

  // Ten counted failed reads: the next bus operation finds the connection lost.
  void LoseConnection(int slave) {
    std::string registers;
    // Register 4000 does not exist on the simulated device and DeviceReadValues tries a register
    // once, so ten entries make ten failed reads. The keys k0 to k9 keep the members distinct.
    for (int i = 0; i < 10; ++i) {
      registers += "\"k" + std::to_string(i) + "\":{\"address\":\"4000\"},";
    }
    // Removes the comma after the last entry, which JSON does not allow.
    registers.pop_back();
    const Answer answer =
        RunSync(DeviceReadValues, R"({"device_address":)" + std::to_string(slave) +
                                      R"(,"device_endianness":"MSW",)"
                                      R"("registers":{)" +
                                      registers + "}}");
    // The command itself succeeds: DeviceReadValues lists unreadable registers with
    // "success":"false" and does not fail as a whole.
    ASSERT_TRUE(answer.success) << answer.text;
  }

  // Declared before the session, so it is destroyed after it: the session closes its line while
  // the simulator is still running.
  sim::testing::SimulatorProcess sim_;
  DeviceSession session_;
};

// Builds a read argument for slave 1. The text in registers goes inside the braces of the
// "registers" object, so an empty one gives {}. The text in extra follows that object and must
// bring its own leading comma, as in ,"abortOnFail":true.
std::string ReadArgument(const std::string& endianness, const std::string& registers,
                         const std::string& extra = "") {
  return R"({"device_address":1,"device_id":"VSX","device_endianness":")" + endianness +
         R"(","registers":{)" + registers + "}" + extra + "}";
}

TEST_F(DeviceCommandBusTest, WordOrdersNumberSyntaxAndFormats) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // Registers 263 to 266 now hold 1, 2, 3 and 4, so the answers below show which registers were
  // combined and in what order.
  for (int i = 0; i < 4; ++i) Set(1, 263 + i, i + 1);  // run_hours + motor_power
  // The three spellings mean the same register: 0x107 is 256 + 7 and octal 0407 is 4 * 64 + 7,
  // both 263.
  const std::string registers = R"("two":{"address":"0x107","length":"2"},)"
                                R"("four":{"address":"0407","length":"4","format":"uint"},)"
                                R"("int":{"address":"263","length":"2","format":"Int"})";
  // Most significant word first: two registers give 1 * 65536 + 2 = 65538. Of four registers the
  // answer shows the low 32 bits, which are in the last two: 3 * 65536 + 4 = 196612.
  EXPECT_EQ(RunSync(DeviceReadValues, ReadArgument("MSW", registers)).text,
            R"([{"key":"two","address":263,"success":"true","value":65538},)"
            R"({"key":"four","address":263,"success":"true","value":196612},)"
            R"({"key":"int","address":263,"success":"true","value":65538}])");
  // Least significant word first: 2 * 65536 + 1 = 131073. The low 32 bits of the four registers
  // are now in the first two, so both lengths give the same number.
  EXPECT_EQ(RunSync(DeviceReadValues, ReadArgument("LSW", registers)).text,
            R"([{"key":"two","address":263,"success":"true","value":131073},)"
            R"({"key":"four","address":263,"success":"true","value":131073},)"
            R"({"key":"int","address":263,"success":"true","value":131073}])");

  Set(1, 265, 0x4148);  // 12.5 as a float, most significant word first
  Set(1, 266, 0);
  Set(1, 268, 65535);  // heatsink temperature -1
  // One answer mixes good and refused entries. The cell 65535 reads as -1 with INT and as 65535
  // without a format. The unknown format REAL and the length 3 fail only their own entry, and the
  // key with a quote and a backslash has to come back escaped.
  EXPECT_EQ(
      RunSync(DeviceReadValues,
              ReadArgument("MSW", R"("power":{"address":"265","length":"4","format":"FLOAT"},)"
                                  R"("temp":{"address":"268","format":"INT"},)"
                                  R"("raw":{"address":"268"},)"
                                  R"("real":{"address":"268","format":"REAL"},)"
                                  R"("three":{"address":"263","length":"3"},)"
                                  R"("q\"k\\":{"address":"268"})"))
          .text,
      R"([{"key":"power","address":265,"success":"true","value":12.500000},)"
      R"({"key":"temp","address":268,"success":"true","value":-1},)"
      R"({"key":"raw","address":268,"success":"true","value":65535},)"
      R"({"key":"real","address":268,"success":"false"},)"
      R"({"key":"three","address":263,"success":"false"},)"
      R"({"key":"q\"k\\","address":268,"success":"true","value":65535}])");
  // Asking for no registers is a valid request with an empty list as its answer.
  EXPECT_EQ(RunSync(DeviceReadValues, ReadArgument("MSW", "")).text, "[]");
}

// Registers holding a device's "not available" pattern (0xFFFF 0xFFFF is
// NaN) or infinity, read under a German locale: the answer stays JSON, the
// value is null, and the finite value keeps its six decimals with a point.
TEST_F(DeviceCommandBusTest, NonFiniteFloatsAnswerNullUnderAGermanLocale) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // A FLOAT takes two registers, here with the most significant word first. 0xFFFF 0xFFFF has all
  // exponent bits set and a fraction that is not zero, which makes it NaN.
  Set(1, 263, 0xFFFF);  // NaN
  Set(1, 264, 0xFFFF);
  // 0x7F80 0x0000 has all exponent bits set and a zero fraction, which is infinity; 0xFF80 further
  // down adds the sign bit.
  Set(1, 265, 0x7F80);  // +infinity
  Set(1, 266, 0);
  Set(1, 267, 0xFF80);  // -infinity
  Set(1, 268, 0);
  Set(1, 269, 0x4148);  // 12.5
  Set(1, 270, 0);
  // Fails when the locale is absent, because under the C locale the test would pass without having
  // tried a decimal comma.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "de_DE.UTF-8 is not generated (scripts/install-deps.sh does)";
  const Answer answer = RunSync(
      DeviceReadValues, ReadArgument("MSW", R"("nan":{"address":"263","format":"FLOAT"},)"
                                            R"("inf":{"address":"265","format":"FLOAT"},)"
                                            R"("minf":{"address":"267","format":"FLOAT"},)"
                                            R"("real":{"address":"269","format":"FLOAT"})"));
  // The locale is shared by the whole process, so it is put back before the answer is checked and
  // before other tests run.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(answer.text, R"([{"key":"nan","address":263,"success":"true","value":null},)"
                         R"({"key":"inf","address":265,"success":"true","value":null},)"
                         R"({"key":"minf","address":267,"success":"true","value":null},)"
                         R"({"key":"real","address":269,"success":"true","value":12.500000}])");
  // The text comparison fixes the exact form; parsing shows that it is JSON, which a bare nan or a
  // decimal comma would break.
  rapidjson::Document document;
  document.Parse(answer.text.c_str());
  EXPECT_FALSE(document.HasParseError()) << answer.text;
}

TEST_F(DeviceCommandBusTest, RunsPrintSignedOrUnsignedCells) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // The cells 267 to 269 become 1, 65535 and 2, so the middle one tells signed from unsigned
  // printing.
  Set(1, 267, 1);
  Set(1, 268, 65535);
  Set(1, 269, 2);
  // 0x10B is 267 and 0x3 is 3, so "s" and "u" read the same run and differ only in format. Without
  // a count one cell is read. FLOAT is refused for runs, and a run that cannot be read gives no
  // partial values.
  const Answer answer =
      Run(DeviceReadMultipleValues, R"({"device_address":1,"device_id":"VSX","registers":{)"
                                    R"("s":{"address":"267","count":"3","format":"INT"},)"
                                    R"("u":{"address":"0x10B","count":"0x3"},)"
                                    R"("one":{"address":"268","format":"int"},)"
                                    R"("bad":{"address":"268","format":"FLOAT"},)"
                                    R"("gap":{"address":"274","count":"2"}}})");
  // The space before each number is part of the expected answer text.
  EXPECT_EQ(answer.text, R"([{"key":"s","address":267,"success":"true","values":[ 1, -1, 2]},)"
                         R"({"key":"u","address":267,"success":"true","values":[ 1, 65535, 2]},)"
                         R"({"key":"one","address":268,"success":"true","values":[ -1]},)"
                         R"({"key":"bad","address":268,"success":"false"},)"
                         R"({"key":"gap","address":274,"success":"false"}])");
}

TEST_F(DeviceCommandBusTest, AbortOnFailOnlyForTheJsonValueTrue) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // The unreadable register is in the middle: whether "after" appears in the answer shows if
  // reading went on past the failure.
  const std::string registers =
      R"("ok":{"address":"259"},"missing":{"address":"4000"},"after":{"address":"259"})";
  // With the JSON value true the first failure ends the command. The outcome is then the sentence
  // naming register 4000, and the value already read from 259 is not returned.
  const Answer aborted =
      Run(DeviceReadValuesSafe, ReadArgument("MSW", registers, R"(,"abortOnFail":true)"));
  EXPECT_FALSE(aborted.success);
  EXPECT_EQ(aborted.code, 1);
  EXPECT_EQ(aborted.text, "Failed reading value from address 4000. Device: VSX at address 1.");

  // The text "true" is not the JSON value true, so the failure is only listed and the register
  // after it is still read.
  const Answer listed =
      Run(DeviceReadValuesSafe, ReadArgument("MSW", registers, R"(,"abortOnFail":"true")"));
  ASSERT_TRUE(listed.success);
  EXPECT_NE(listed.text.find(R"({"key":"missing","address":4000,"success":"false"})"),
            std::string::npos)
      << listed.text;
  EXPECT_NE(listed.text.find(R"("key":"after")"), std::string::npos) << listed.text;

  // Reading runs follows the same flag and fails with the same sentence.
  const Answer run =
      Run(DeviceReadMultipleValues, R"({"device_address":1,"device_id":"VSX","abortOnFail":true,)"
                                    R"("registers":{"m":{"address":"4000"}}})");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.text, "Failed reading value from address 4000. Device: VSX at address 1.");
}

TEST_F(DeviceCommandBusTest, SafeReadsRetryFiveTimesButProtectedRegistersOnce) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  const std::string missing = ReadArgument("MSW", R"("m":{"address":"4000"})");
  // The flag is given as a text in capitals and still has to count as set.
  const std::string guarded =
      ReadArgument("MSW", R"("m":{"address":"4000","passwordProtected":"TRUE"})");
  // Register 4000 fails on each attempt, so the growth of the request count equals the number of
  // attempts: five for a safe read, one for a protected register and one for the plain read.
  long before = Requests();
  Run(DeviceReadValuesSafe, missing);
  EXPECT_EQ(Requests() - before, 5);
  before = Requests();
  Run(DeviceReadValuesSafe, guarded);
  EXPECT_EQ(Requests() - before, 1);
  before = Requests();
  RunSync(DeviceReadValues, missing);
  EXPECT_EQ(Requests() - before, 1);
}

// A worker whose handler went away sends nothing and answers nothing.
TEST_F(DeviceCommandBusTest, StoppedWorkersStaySilent) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  std::stop_source stop;
  // The stop is requested before a command starts, so it has to be noticed ahead of the first
  // request and not just between two of them.
  stop.request_stop();
  // The arguments are well formed, so a missing outcome comes from the stop and not from a
  // refusal. The settings case carries a single value and a table.
  const std::pair<Command, std::string> cases[] = {
      {DeviceReadValuesSafe, ReadArgument("MSW", R"("v":{"address":"259"})")},
      {DeviceReadMultipleValues, R"({"device_address":1,"registers":{"v":{"address":"259"}}})"},
      {DeviceApplySettings, R"({"device_address":1,"device_endianness":"MSW","values":{)"
                            R"("a":{"address":"768","value":"300"},"t":[{"address":"769",)"
                            R"("value":"450"}]}})"},
      {DeviceDoReset, R"({"device_address":1,"reset_address":"513","send":"0x55AA"})"},
  };
  const long before = Requests();
  for (const auto& [command, argument] : cases) {
    EXPECT_FALSE(command(session_, argument, stop.get_token())) << argument;
  }
  EXPECT_EQ(Requests(), before);
  // Register 768 still holds what the simulator started with and not the 300 from the argument.
  EXPECT_EQ(Get(1, 768), "value 580");
}

// Values are checked by reading the registers back from the simulator, since the answer
// "Everything done" does not tell what was written or where.
TEST_F(DeviceCommandBusTest, AppliesSingleValuesAndTables) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  const Answer answer =
      Run(DeviceApplySettings,
          R"({"device_address":1,"device_id":"VSX","device_endianness":"MSW","values":{)"
          R"("limit":{"address":"785","format":"float","value":"12.5"},)"
          R"("service":{"address":"0x30F","length":"2","value":"70000"},)"
          R"("table":[{"address":"770","value":"10"},{"address":"771","format":"TEXT"},)"
          R"({"address":"01404","value":"0x32"}]}})");  // octal 772
  EXPECT_EQ(answer.text, "Everything done");
  // 12.5 is 0x41480000 as a float: the high word 0x4148 is 16712 and goes to the first register,
  // the low word 0 to the second.
  EXPECT_EQ(Get(1, 785), "value 16712");  // 0x4148
  EXPECT_EQ(Get(1, 786), "value 0");
  EXPECT_EQ(Get(1, 783), "value 1");  // 70000 = 0x00011170
  // 70000 is 65536 + 4464, so the first register holds 1 and the second 4464.
  EXPECT_EQ(Get(1, 784), "value 4464");
  EXPECT_EQ(Get(1, 770), "value 10");
  EXPECT_EQ(Get(1, 771), "value 3");  // skipped: unchanged
  // 0x32 is 50, written to octal 01404, which is 512 + 4 * 64 + 4 = 772. The entry after the
  // skipped one is therefore still applied.
  EXPECT_EQ(Get(1, 772), "value 50");

  EXPECT_EQ(Run(DeviceApplySettings, R"({"device_address":1,"device_endianness":"LSW",)"
                                     R"("values":{"l":{"address":"785","format":"FLOAT",)"
                                     R"("value":"-2"}}})")
                .text,
            "Everything done");
  // -2 is 0xC0000000. With the least significant word first, 785 gets the zero half and 786 gets
  // 0xC000.
  EXPECT_EQ(Get(1, 785), "value 0");
  EXPECT_EQ(Get(1, 786), "value 49152");  // 0xC000
  const Answer other =
      Run(DeviceApplySettings, R"({"device_address":1,"device_id":"VSX","device_endianness":"MSW",)"
                               R"("values":{"t":{"address":"770","format":"TEXT","value":"1"}}})");
  // A table skips its entry with the format TEXT, but a single value with that format fails the
  // command.
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.text,
            "Failed setting value to register 0x302: its format is none of FLOAT, "
            "UINT and INT. Device: VSX at address 1.");
  long before = Requests();
  EXPECT_EQ(
      Run(DeviceApplySettings, R"({"device_address":1,"device_endianness":"MSW","values":{}})")
          .text,
      "Everything done");
  // Settings without values succeed and send nothing.
  EXPECT_EQ(Requests(), before);
}

// The third element fails until the fault is cleared: the table is written
// again from its first element, and every pass writes all three.
TEST_F(DeviceCommandBusTest, FailingTableIsRetriedFromItsFirstElement) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // Register 770 is the third element, so the first two writes of a pass succeed before the fault
  // is met.
  ASSERT_EQ(sim_.Command("fault 1 exception 770"), "ok");
  const long before = Requests();
  std::optional<Outcome> outcome;
  // Set after the outcome is stored, and ends the waiting loop if the command gives up before
  // three requests were counted.
  std::atomic<bool> answered{false};
  // The command blocks while it retries, so it runs on its own thread and this one stays free to
  // clear the fault.
  std::thread worker([&] {
    outcome =
        DeviceApplySettings(session_,
                            R"({"device_address":1,"device_endianness":"MSW","values":{"t":[)"
                            R"({"address":"768","value":"500"},{"address":"769","value":"450"},)"
                            R"({"address":"770","value":"12"}]}})",
                            {});
    answered = true;
  });
  // Three requests mean that the first pass has reached the faulty element. Clearing the fault
  // earlier could let the table succeed at once, with no retry to observe.
  while (Requests() - before < 3 && !answered) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(sim_.Command("clear"), "ok");
  // outcome is not atomic, so it may be read only after the worker has ended.
  worker.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "Everything done");
  const long sent = Requests() - before;
  // At least one failed and one complete pass, with three writes in each. Repeating only the
  // failed element would give 4 writes, which is no multiple of 3.
  EXPECT_GE(sent, 6);
  EXPECT_EQ(sent % 3, 0) << "each pass starts again at the first element";
  EXPECT_EQ(Get(1, 768), "value 500");
  EXPECT_EQ(Get(1, 770), "value 12");
}

TEST_F(DeviceCommandBusTest, WritesAfterALostConnectionFailWithoutBusTraffic) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // The motor is started and stopped once over the working connection, so the failures further
  // down come from the lost connection and not from the arguments. 0x200 and 512 are the same
  // register.
  EXPECT_EQ(RunSync(DeviceStartMotor, R"({"device_address":1,"startAddress":"0x200"})").text,
            "Device motor started");
  EXPECT_NE(sim_.Command("devices").find("1:VSX-30:starting"), std::string::npos);
  EXPECT_EQ(RunSync(DeviceMotorCancel, R"({"device_address":1,"startAddress":"512"})").text,
            "Device motor turned off");
  EXPECT_NE(sim_.Command("devices").find("1:VSX-30:stopping"), std::string::npos);

  LoseConnection(1);
  // Read after the connection was lost, so the ten failed reads are not counted against the
  // commands that follow.
  const long before = Requests();
  const Answer start = RunSync(DeviceStartMotor, R"({"device_address":1,"startAddress":"512"})");
  EXPECT_FALSE(start.success);
  EXPECT_EQ(start.code, 1);
  EXPECT_EQ(start.text, "Unable to start motor");
  const Answer stop = RunSync(DeviceMotorCancel, R"({"device_address":1,"startAddress":"512"})");
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(stop.text, "Unable to stop motor");
  const Answer table =
      Run(DeviceApplySettings,
          R"({"device_address":1,"device_id":"VSX","device_endianness":"MSW",)"
          R"("values":{"t":[{"address":"0x300","value":"1"},{"address":"769","value":"2"}]}})");
  // A table failure names the address of its first element in hexadecimal, here 768 as 0x300, and
  // the number of elements, not the element that failed.
  EXPECT_EQ(table.code, 1);
  EXPECT_EQ(table.text,
            "Failed setting values to table at address 0x300 (items: 2). "
            "Device: VSX at address 1.");
  const Answer single =
      Run(DeviceApplySettings, R"({"device_address":1,"device_id":"VSX","device_endianness":"MSW",)"
                               R"("values":{"a":{"address":"768","length":"2","value":"-5"}}})");
  // A single value is reported with its length: the "l:2" stands for the two registers asked for.
  EXPECT_EQ(single.text,
            "Failed setting value -5 to register 0x300 (l:2). Device: VSX at address 1.");
  const Answer real = Run(DeviceApplySettings,
                          R"({"device_address":1,"device_id":"VSX","device_endianness":"MSW",)"
                          R"("values":{"a":{"address":"785","format":"FLOAT","value":"2.5"}}})");
  // A float is reported with six decimals and without a length; 785 is 0x311.
  EXPECT_EQ(real.text,
            "Failed setting float value 2.500000 to register 0x311 . Device: VSX at address 1.");
  // Reset answers "Reset done" even though nothing can be sent.
  EXPECT_EQ(
      Run(DeviceDoReset, R"({"device_address":1,"reset_address":"513","send":"0x55AA"})").text,
      "Reset done");
  // The lost connection emptied the device list: no device to rename.
  const Answer rename =
      Run(DeviceApplySettings, R"({"device_address":1,"device_endianness":"MSW","values":{)"
                               R"("a":{"address":"800","value":"9","update-props":"address"}}})");
  EXPECT_EQ(rename.code, 1);
  EXPECT_EQ(rename.text, "Failed updating device's address");
  // One check covers the commands since the reading taken after the loss: none of them sent a
  // request.
  EXPECT_EQ(Requests(), before);
}

TEST_F(DeviceCommandBusTest, ResetWritesTheValueAndAlwaysAnswersResetDone) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  // Puts the device into the tripped state, from which the write of 0x55AA to register 0x201
  // brings it to stopped.
  ASSERT_EQ(sim_.Command("trip 1 3"), "ok");
  EXPECT_NE(sim_.Command("devices").find("1:VSX-30:tripped"), std::string::npos);
  EXPECT_EQ(Run(DeviceDoReset, R"({"device_address":1,"device_id":"VSX",)"
                               R"("reset_address":"0x201","send":"0x55AA"})")
                .text,
            "Reset done");
  EXPECT_NE(sim_.Command("devices").find("1:VSX-30:stopped"), std::string::npos);

  // The device now stays silent. The same register and value are given in decimal: 513 is 0x201
  // and 21930 is 0x55AA.
  ASSERT_EQ(sim_.Command("fault 1 silence"), "ok");
  const long before = Requests();
  EXPECT_EQ(Run(DeviceDoReset, R"({"device_address":1,"reset_address":"513","send":"21930"})").text,
            "Reset done");
  // The write is tried five times, and the answer is "Reset done" although none of them was
  // confirmed.
  EXPECT_EQ(Requests() - before, 5);
}

TEST_F(DeviceCommandBusTest, AddressUpdateRenamesTheDeviceForTheFollowingValues) {
  // The search range holds only address 3, so address 7 can enter the device list only through the
  // rename.
  StartBus({std::string("3:") + kVsx}, 3, 3);
  const Answer answer =
      Run(DeviceApplySettings,
          R"({"device_address":3,"device_id":"VSX","device_endianness":"MSW","values":{)"
          R"("address":{"address":"800","value":"7","update-props":"address"},)"
          R"("after":{"address":"768","value":"300"}}})");
  EXPECT_EQ(answer.text, "Everything done");
  // The session's own list follows the write and keeps the identification code of the device.
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"12345","address":7}])");
  EXPECT_EQ(sim_.Command("line 3"), "line 19200 E 1 7");
  // The argument names slave 3, but the value listed after the address change has to go to slave
  // 7.
  EXPECT_EQ(Get(7, 768), "value 300");
}

// A starter outside the scanned range holds the new address: the change is
// refused naming what answered, before any value of the request is written.
TEST_F(DeviceCommandBusTest, AddressUpdateOntoAnAnsweringAddressIsRefusedBeforeAnyWrite) {
  StartBus({std::string("3:") + kVsx, "7:23456,profile=VSM-12"}, 3, 3);
  ASSERT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"12345","address":3}])");
  const std::string before = Get(3, 768);
  const Answer answer =
      Run(DeviceApplySettings,
          R"({"device_address":3,"device_id":"VSX","device_endianness":"MSW","values":{)"
          R"("first":{"address":"768","value":"300"},)"
          R"("address":{"address":"800","value":"7","update-props":"address"}}})");
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.code, query::kInvalidArgument);
  EXPECT_EQ(answer.text,
            "Address 7 is taken: a device with identity code 23456 answered there; nothing was "
            "written");
  EXPECT_EQ(sim_.Command("line 3"), "line 19200 E 1 3");
  EXPECT_EQ(Get(3, 768), before);
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"12345","address":3}])");

  // Moving onto a silent address still goes ahead, and asking it counted no failure.
  const Answer free =
      Run(DeviceApplySettings,
          R"({"device_address":3,"device_id":"VSX","device_endianness":"MSW","values":{)"
          R"("address":{"address":"800","value":"9","update-props":"address"}}})");
  EXPECT_EQ(free.text, "Everything done");
  EXPECT_EQ(sim_.Command("line 3"), "line 19200 E 1 9");
  EXPECT_TRUE(session_.IsConnected());
}

TEST_F(DeviceCommandBusTest, BaudRateChangeOnASharedBusReconnectsBackAtTheEnd) {
  // Two devices share the line, and only device 2 is moved to another rate. The session has to
  // follow it for the remaining values and then return for the sake of device 1.
  StartBus({std::string("1:") + kVsx, std::string("2:") + kVsx}, 1, 2);
  ASSERT_EQ(session_.FoundDeviceCount(), 2);
  const Answer answer =
      Run(DeviceApplySettings,
          R"({"device_address":2,"device_id":"VSX","device_endianness":"MSW","values":{)"
          R"("baud":{"address":"801","value":"3","update-props":"baudRate",)"
          R"("update-props-value":"38400"},)"
          R"("after":{"address":"768","value":"321"}}})");
  EXPECT_EQ(answer.text, "Everything done");
  // The rate written to the device and the rate used by the session are separate members: "value"
  // is the 3 stored in register 801, "update-props-value" the 38400 the session switches to.
  EXPECT_EQ(sim_.Command("line 2"), "line 38400 E 1 2");
  EXPECT_EQ(Get(2, 768), "value 321");  // written at the new rate
  // The session is back at its first rate with its full search range of 1 to 2.
  const ConnectionParameters p = session_.Parameters();
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).baud_rate, kBaud);
  EXPECT_EQ(p.min_address, 1);
  EXPECT_EQ(p.max_address, 2);
  // Device 2 now talks at 38400, so the search after the return to 19200 finds only device 1.
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"12345","address":1}])");
}

TEST_F(DeviceCommandBusTest, LineChangesOnABusOfOneStayAtTheNewSettings) {
  // With one device on the line nobody needs the old settings, so the session stays with the
  // changed device.
  StartBus({std::string("2:") + kVsx}, 2, 2);
  ASSERT_EQ(session_.FoundDeviceCount(), 1);
  const Answer answer =
      Run(DeviceApplySettings,
          R"({"device_address":2,"device_id":"VSX","device_endianness":"MSW","values":{)"
          R"("baud":{"address":"801","value":"3","update-props":"baudRate",)"
          R"("update-props-value":"38400"},)"
          R"("parity":{"address":"802","value":"2","update-props":"parity",)"
          R"("update-props-value":"conf.connection.parity.odd"},)"
          R"("stop":{"address":"803","value":"2","update-props":"stopBit",)"
          R"("update-props-value":"2"},)"
          R"("after":{"address":"768","value":"321"}}})");
  EXPECT_EQ(answer.text, "Everything done");
  // Three changes follow each other, and each write goes out with the settings left by the one
  // before it. The last value arrives only if the session followed rate, parity and stop bits.
  EXPECT_EQ(sim_.Command("line 2"), "line 38400 O 2 2");
  EXPECT_EQ(Get(2, 768), "value 321");
  const ConnectionParameters p = session_.Parameters();
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).baud_rate, 38400);
  // The parity is given as the text "conf.connection.parity.odd" and kept by the session as the
  // letter O.
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).parity, 'O');
  EXPECT_EQ(std::get<SerialSettings>(p.line.link).stop_bits, 2);
  // The range still covers just the one device.
  EXPECT_EQ(p.min_address, 2);
  EXPECT_EQ(p.max_address, 2);
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"12345","address":2}])");
}

// Over a TCP gateway the line settings belong to the gateway's serial side:
// the value is written, but the TCP connection is kept as it is.
TEST_F(DeviceCommandBusTest, LineChangesOverTcpKeepTheConnection) {
  std::string error;
  // Started directly because StartBus sets up a serial line, while this test needs the TCP side
  // alone.
  ASSERT_TRUE(sim_.Start({"--no-serial", "--tcp-device", kVsx}, &error)) << error;
  // The address range is left at its default; the device is then found at address 1.
  ASSERT_TRUE(session_.Connect(LineSettings::Tcp("127.0.0.1", sim_.tcp_port()), {}, kTimeoutMs));
  const Answer answer =
      Run(DeviceApplySettings, R"({"device_address":1,"device_endianness":"MSW","values":{)"
                               R"("baud":{"address":"801","value":"3","update-props":"baudRate",)"
                               R"("update-props-value":"38400"},)"
                               R"("after":{"address":"768","value":"321"}}})");
  EXPECT_EQ(answer.text, "Everything done");
  // The value listed after the rate change still arrives, so the TCP connection was usable
  // throughout.
  EXPECT_EQ(Get(1, 768), "value 321");
  const ConnectionParameters p = session_.Parameters();
  EXPECT_TRUE(p.line.IsTcp());
  // The port is compared as well, since IsTcp alone would also hold after a reconnect to another
  // port.
  EXPECT_EQ(std::get<TcpSettings>(p.line.link).port, sim_.tcp_port());
  EXPECT_EQ(session_.DevicesJson(), R"([{"deviceIDCode":"12345","address":1}])");
}

TEST_F(DeviceCommandBusTest, SavedConnectionAfterASearchNarrowsTheRange) {
  // The search covers 2 to 5 but the devices are at 3 and 4, so both ends of the range can shrink.
  StartBus({std::string("3:") + kVsx, std::string("4:") + kVsx}, 2, 5);
  ASSERT_EQ(session_.FoundDeviceCount(), 2);
  testing::RecordingHistory history;
  // The answer is compared as a whole: the line settings are those of StartBus, the timeout is
  // kTimeoutMs, and the range is already the narrowed 3 to 4.
  EXPECT_EQ(SaveConnectionInfo(session_, &history, "Auto").text,
            R"({"id":"1","port":")" + sim_.serial_path() +
                R"(","baud_rate":19200,"parity":"E","stop_bits":1,"timeout":150,)"
                R"("min_address":3,"max_address":4,"devicesCount":2})");
  ASSERT_EQ(history.saved.size(), 1u);
  const SavedConnection& saved = history.saved[0];
  EXPECT_EQ(saved.min_address, 3);
  EXPECT_EQ(saved.max_address, 4);
  EXPECT_EQ(saved.devices_count, 2);
  // Corresponds to the argument "Auto" given above.
  EXPECT_TRUE(saved.is_auto);
  EXPECT_TRUE(saved.is_successful);
  // The session's own parameters are narrowed too, not just the saved record.
  EXPECT_EQ(session_.Parameters().min_address, 3);
}

// Every malformed argument is refused as a whole before any bus request,
// including those whose first values are fine.
TEST_F(DeviceCommandBusTest, BadArgumentsAreRefusedBeforeAnyBusRequest) {
  StartBus({std::string("1:") + kVsx}, 1, 1);
  std::string huge = R"({"device_address":1,"device_endianness":"MSW","registers":{)";
  // 600 entries are more than the 512 of kMaxItems. The entries are well formed, so their number
  // is the only reason to refuse them.
  for (int i = 0; i < 600; ++i) huge += "\"k" + std::to_string(i) + R"(":{"address":"1"},)";
  // Overwrites the trailing comma with the brace that closes "registers"; the next line closes the
  // argument.
  huge.back() = '}';
  huge += "}";
  std::string big_table = R"({"device_address":1,"device_endianness":"MSW","values":{"t":[)";
  for (int i = 0; i < 600; ++i) big_table += R"({"address":"768","value":"1"},)";
  // Here the trailing comma becomes the bracket that closes the table, and two braces then close
  // "values" and the argument.
  big_table.back() = ']';
  big_table += "}}";
  // The cases cover broken JSON, missing members, wrong kinds and values out of range. Some depend
  // on two members together: "70000" does not fit the single register used without a length, and a
  // count of 2 at address 65535 would run past the last register.
  struct Case {
    Command command;
    // The refusal starts with the command's name, which cannot be obtained from the function
    // pointer.
    const char* name;
    std::string argument;
  } cases[] = {
      {DeviceReadValuesSafe, "DeviceReadValuesSafe", ""},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe", "not json"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe", "[1,2]"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_endianness":"MSW","registers":{}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":"1","device_endianness":"MSW","registers":{}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":248,"device_endianness":"MSW","registers":{}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe", R"({"device_address":1,"registers":{}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":1,"device_endianness":"MSW","registers":[]})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":1,"device_endianness":"MSW","registers":{"a":{"address":"259"},)"
       R"("b":{"address":"65536"}}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":1,"device_endianness":"MSW","registers":{"a":{"address":259}}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":1,"device_endianness":"MSW","registers":{"a":{"address":"08"}}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe",
       R"({"device_address":1,"device_endianness":"MSW","registers":{"a":"259"}})"},
      {DeviceReadValuesSafe, "DeviceReadValuesSafe", huge},
      {DeviceReadMultipleValues, "DeviceReadMultipleValues",
       R"({"device_address":1,"registers":{"a":{"address":"259","count":"126"}}})"},
      {DeviceReadMultipleValues, "DeviceReadMultipleValues",
       R"({"device_address":1,"registers":{"a":{"address":"65535","count":"2"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("ok":{"address":"768","value":"300"},"bad":{"address":"769","value":"x"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{"t":[)"
       R"({"address":"768","value":"300"},{"address":"769"}]}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("a":{"address":"768","value":"70000"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("a":{"address":"768","length":"3","value":"1"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("a":{"address":"785","format":"FLOAT","value":"1,5"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("a":{"address":"800","value":"0","update-props":"address"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("a":{"address":"801","value":"3","update-props":"baudRate"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{)"
       R"("a":{"address":"803","value":"3","update-props":"stopBit","update-props-value":"3"}}})"},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{"t":[]}})"},
      {DeviceApplySettings, "DeviceApplySettings", big_table},
      {DeviceApplySettings, "DeviceApplySettings",
       R"({"device_address":1,"device_endianness":"MSW","values":{"a":5}})"},
      {DeviceDoReset, "DeviceDoReset", R"({"device_address":1,"reset_address":"513"})"},
      {DeviceDoReset, "DeviceDoReset",
       R"({"device_address":1,"reset_address":"513","send":"0x10000"})"},
      {DeviceDoReset, "DeviceDoReset", R"({"device_address":0,"reset_address":"513","send":"1"})"},
  };
  // Taken once ahead of both loops and compared at the end, so a request sent for one of the
  // arguments fails the test.
  const long before = Requests();
  for (const Case& c : cases) {
    const Answer answer = Run(c.command, c.argument);
    EXPECT_FALSE(answer.success) << c.argument;
    EXPECT_EQ(answer.code, 1) << c.argument;
    // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the sentence differs from case to case and is printed on failure.
    EXPECT_EQ(answer.text.rfind(std::string("Invalid ") + c.name + " argument: ", 0), 0u)
        << c.argument << " -> " << answer.text;
  }
  // These commands take no stop token and so do not fit the Command type of the table. The texts
  // with "-1" and "x1" aim at the start address of the motor commands; for DeviceReadValues they
  // lack the endianness and the registers.
  for (auto command : {DeviceReadValues, DeviceStartMotor, DeviceMotorCancel}) {
    for (const char* argument : {"", "{}", R"({"device_address":1,"startAddress":"-1"})",
                                 R"({"device_address":1,"startAddress":"x1"})"}) {
      const Answer answer = RunSync(command, argument);
      EXPECT_EQ(answer.code, 1) << argument;
      // The three commands share this loop, so only the common start of the sentence is compared.
      EXPECT_EQ(answer.text.rfind("Invalid ", 0), 0u) << answer.text;
    }
  }
  EXPECT_EQ(Requests(), before);
}

}  // namespace
}  // namespace modbus
