// Capture files: what is saved opens again frame for frame, Wireshark's
// command-line decoder reads the frames as Modbus RTU, and the program's own
// log becomes the same kind of file.
#include "modbus/listen/capture_file.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/testing/temp_folder.h"
#include "rtu/rtu_frame.h"

namespace modbus::listen {
namespace {

// Three exchanges: a two-register read answered, a write of 120 to register 20, and a read that
// slave 7 refuses with exception 2. The write's reply has the same bytes as its request, so the
// pair can be told apart only by its place in the sequence.
std::vector<CapturedFrame> Session() {
  // The offsets added below count microseconds too. An offset such as 12'345 is no whole number of
  // milliseconds, so rounding to milliseconds on the way through the file would fail the time
  // comparison.
  const int64_t t = 1'767'600'000'000'000;  // microseconds since the epoch
  return {
      {t, rtu::Frame(4, {4, 0, 11, 0, 2}), true},
      {t + 12'345, rtu::Frame(4, {4, 4, 0x12, 0x34, 0x00, 0x2A}), false},
      {t + 50'000, rtu::Frame(4, {6, 0, 20, 0, 120}), true},
      {t + 61'000, rtu::Frame(4, {6, 0, 20, 0, 120}), false},
      {t + 90'000, rtu::Frame(7, {3, 0, 99, 0, 1}), true},
      {t + 95'000, rtu::Frame(7, {0x83, 2}), false},
  };
}

TEST(CaptureFileTest, ASavedSessionOpensAgainFrameForFrame) {
  platform::testing::TempFolder dir;
  std::string path = dir.path() + "/line.pcapng";
  ASSERT_TRUE(WriteCapture(path, "/dev/ttyUSB0 19200 8E1", Session()).ok());
  Result<std::vector<CapturedFrame>> read = ReadCapture(path);
  ASSERT_TRUE(read.ok()) << read.outcome.text;
  auto want = Session();
  // Fatal on a mismatch, because the loop below indexes both vectors by the expected size.
  ASSERT_EQ(read.value.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.value[i].bytes, want[i].bytes);
    EXPECT_EQ(read.value[i].time_us, want[i].time_us);
    // ReadCapture works the direction out from the frames, so this also checks its pairing; the
    // write to slave 4 is the hard case.
    EXPECT_EQ(read.value[i].from_master, want[i].from_master);
  }
}

// Runs the command through the shell and returns what it printed to standard output. If the pipe
// cannot be opened the result is empty, and the command's exit status is dropped when the pipe
// closes.
std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string out;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

TEST(CaptureFileTest, WiresharksDecoderReadsModbusRtu) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark not installed";
  platform::testing::TempFolder dir;
  std::string path = dir.path() + "/line.pcapng";
  ASSERT_TRUE(WriteCapture(path, "/dev/ttyUSB0 19200 8E1", Session()).ok());
  // The -o option maps USER0 to the RTU decoder for this run alone, so the test does not depend on
  // the user's own Wireshark settings.
  std::string out = Output(
      "tshark -n -r " + path +
      " -o 'uat:user_dlts:\"User 0 (DLT=147)\",\"mbrtu\",\"0\",\"\",\"0\",\"\"'"
      " -T fields -E 'separator=;' -e mbrtu.unit_id -e modbus.func_code -e modbus.regval_uint16"
      " -e modbus.exception_code 2>/dev/null");
  // One line per frame: slave, function, register values, exception code. The reply's data 0x1234
  // and 0x002A print as 4660,42; the refusal's function byte 0x83 prints as 3, with its code 2 in
  // the last column.
  EXPECT_EQ(out, "4;4;;\n4;4;4660,42;\n4;6;;\n4;6;;\n7;3;;\n7;3;;2\n") << out;
}

TEST(CaptureFileTest, TheProgramsOwnLogBecomesFrames) {
  auto rtu_line = std::make_shared<const std::string>("RTU /dev/ttyUSB0 19200 8E1");
  TrafficRecord answered;
  answered.line = rtu_line;
  // The log's time is when the reply came: 1'000 ms is 1'000'000 us, and less the 30'000 us round
  // trip the request is expected at 970'000.
  answered.time_ms = 1'000;
  answered.round_trip_us = 30'000;
  answered.request = rtu::Frame(1, {4, 0, 11, 0, 1});
  answered.reply = rtu::Frame(1, {4, 2, 0, 5});
  answered.reply_known = true;
  TrafficRecord silent = answered;
  silent.reply_known = false;
  silent.reply.clear();
  silent.time_ms = 2'000;
  TrafficRecord gateway = answered;
  gateway.line = std::make_shared<const std::string>("TCP 10.0.0.5:502");

  auto frames = FramesOfLog({answered, gateway, silent});
  // Two frames from the answered exchange, none from the TCP one and one from the silent one,
  // whose request is kept without a reply.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].time_us, 970'000);
  EXPECT_TRUE(frames[0].from_master);
  EXPECT_EQ(frames[1].bytes, answered.reply);
  EXPECT_EQ(frames[1].time_us, 1'000'000);
  EXPECT_FALSE(frames[1].from_master);
  EXPECT_EQ(frames[2].bytes, silent.request);
}

TEST(CaptureFileTest, FailuresSayWhatAndWhere) {
  platform::testing::TempFolder dir;
  Outcome saved = WriteCapture(dir.path() + "/no/such/folder/line.pcapng", "", Session());
  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.text.find("no/such/folder/line.pcapng"), std::string::npos) << saved.text;

  // An Ethernet capture is no line's capture.
  std::string ethernet = dir.path() + "/ethernet.pcap";
  // A dead handle has no device behind it and only gives the file its link type and snapshot
  // length. Opening and closing the dumper writes a header with no packets, and the dumper is
  // closed first so that the header is on disk before ReadCapture opens it.
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* dumper = pcap_dump_open(dead, ethernet.c_str());
  ASSERT_NE(dumper, nullptr);
  pcap_dump_close(dumper);
  pcap_close(dead);
  Result<std::vector<CapturedFrame>> read = ReadCapture(ethernet);
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.outcome.text.find("no Modbus RTU frames"), std::string::npos) << read.outcome.text;
  EXPECT_FALSE(ReadCapture(dir.path() + "/missing.pcapng").ok());
}

}  // namespace
}  // namespace modbus::listen
