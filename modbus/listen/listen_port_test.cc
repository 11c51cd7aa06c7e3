// Listening on a pseudo-terminal whose far end the test drives as the PLC
// and its starters: the line's bytes arrive and split into exchanges, and
// the listener's descriptor can neither write nor keep anyone out.
#include "modbus/listen/listen_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "modbus/listen/frame_splitter.h"
#include "modbus/listen/line_tally.h"
#include "modbus/listen/testing/line_script.h"

namespace modbus::listen {
namespace {

class PtyLine {
 public:
  PtyLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  ~PtyLine() { close(master_); }
  int master() const { return master_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

bool Readable(int fd, int timeout_ms) {
  pollfd watch{fd, POLLIN, 0};
  return poll(&watch, 1, timeout_ms) > 0;
}

TEST(ListenPortTest, HearsTheLineAndNeverWritesToIt) {
  PtyLine line;
  ListenPort port;
  ASSERT_TRUE(port.Open(line.path()).ok());
  ASSERT_TRUE(port.Configure({19200, 'E', 1}).ok());
  // Again, as after a settings search: a pseudo-terminal dropped PARENB.
  Outcome again = port.Configure({19200, 'E', 1});
  ASSERT_TRUE(again.ok()) << again.text;

  // Read-only, and no exclusive claim: another program may still open it.
  EXPECT_EQ(fcntl(port.fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
  int exclusive = -1;
  ASSERT_EQ(ioctl(port.fd(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  uint8_t byte = 0;
  EXPECT_EQ(write(port.fd(), &byte, 1), -1);
  EXPECT_EQ(errno, EBADF);

  std::mt19937 random(5);
  auto script = testing::RandomScript(40, {testing::Fate::kAnswered}, &random);
  FrameSplitter splitter;
  LineTally tally;
  for (const auto& exchange : script) {
    // The PLC asks, the starter answers, each as the converter cut it.
    for (const Bytes* frame : {&exchange.request, &exchange.reply}) {
      size_t half = 1 + random() % (frame->size() - 1);
      ASSERT_EQ(write(line.master(), frame->data(), half), static_cast<ssize_t>(half));
      ASSERT_EQ(write(line.master(), frame->data() + half, frame->size() - half),
                static_cast<ssize_t>(frame->size() - half));
    }
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (tally.paired() < script.size() && std::chrono::steady_clock::now() < deadline) {
    Bytes chunk;
    ASSERT_TRUE(port.Read(100, &chunk).ok());
    splitter.Feed(chunk.data(), chunk.size(), 0);
    for (const WireFrame& frame : splitter.Take()) tally.Add(frame);
  }
  EXPECT_EQ(tally.paired(), script.size());
  EXPECT_EQ(tally.junk_bytes(), 0u);
  // Nothing came back to the line's far end.
  EXPECT_FALSE(Readable(line.master(), 200));
}

// Errors are marked FF 00 X by the driver, so a byte 0xFF comes doubled:
// data that looks like a mark must come through as it was sent.
TEST(ListenPortTest, BytesThatLookLikeErrorMarksComeThroughWhole) {
  PtyLine line;
  ListenPort port;
  ASSERT_TRUE(port.Open(line.path()).ok());
  ASSERT_TRUE(port.Configure({9600, 'N', 1}).ok());
  const Bytes sent{0xFF, 0x00, 0x41, 0xFF, 0xFF, 0x07, 0xFF};
  for (uint8_t byte : sent) ASSERT_EQ(write(line.master(), &byte, 1), 1);  // one at a time
  Bytes got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(port.Read(50, &got).ok());
  EXPECT_EQ(got, sent);
  EXPECT_EQ(port.line_errors(), 0u);
}

TEST(ListenPortTest, NamesAPortThatIsNotThere) {
  ListenPort port;
  Outcome opened = port.Open("/dev/tolvastra-no-such-port");
  EXPECT_FALSE(opened.ok());
  EXPECT_NE(opened.text.find("tolvastra-no-such-port"), std::string::npos) << opened.text;
}

}  // namespace
}  // namespace modbus::listen
