// The log's frames against the bytes libmodbus really put on the wire: a
// stand-in device on a pseudo-terminal (RTU) and on a loopback socket (TCP)
// keeps every request it receives and answers with frames built by the log's
// own encoder, which libmodbus only accepts with a right CRC and header.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/frame_bytes.h"
#include "modbus/traffic_json.h"
#include "modbus/traffic_recorder.h"

namespace modbus {
namespace {

constexpr int kTimeoutMs = 300;

// Reads exactly |size| bytes unless the peer goes quiet for a second.
bool ReadExactly(int fd, uint8_t* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    ssize_t n = read(fd, out + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// The PDU of a request whose function code is already read: 3, 4 and 6 have
// four more bytes, 16 four plus a byte count and the data.
bool ReadPduRest(int fd, Bytes* pdu) {
  pdu->resize(5);
  if (!ReadExactly(fd, pdu->data() + 1, 4)) return false;
  if ((*pdu)[0] != 16) return true;
  uint8_t byte_count = 0;
  if (!ReadExactly(fd, &byte_count, 1)) return false;
  pdu->push_back(byte_count);
  size_t at = pdu->size();
  pdu->resize(at + byte_count);
  return ReadExactly(fd, pdu->data() + at, byte_count);
}

// Register n holds 0x1000 + n.
Bytes AnswerPdu(const Bytes& pdu) {
  FrameRequest request{0, pdu[0], (pdu[1] << 8) | pdu[2], (pdu[3] << 8) | pdu[4]};
  if (request.function == 6) {
    Bytes echo(pdu.begin(), pdu.begin() + 5);
    return echo;
  }
  std::vector<uint16_t> words;
  for (int i = 0; i < request.count; ++i) words.push_back(0x1000 + request.address + i);
  return ReplyPdu(request, words.data());
}

class StandInDevice {
 public:
  ~StandInDevice() {
    if (thread_.joinable()) thread_.join();
    for (int fd : {fd_, slave_, listener_}) {
      if (fd >= 0) close(fd);
    }
  }
  // The slave side's path.
  std::string OpenPty() {
    char name[256] = {};
    // The slave side stays open here too: a master whose slaves are all
    // closed reads as hung up before the session has opened it.
    if (openpty(&fd_, &slave_, name, nullptr, nullptr) != 0) return "";
    thread_ = std::thread([this] { ServeRtu(); });
    return name;
  }
  int ListenTcp() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return 0;
    }
    thread_ = std::thread([this] { ServeTcp(); });
    return ntohs(address.sin_port);
  }
  std::vector<Bytes> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<Bytes> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  void Keep(const Bytes& request, const Bytes& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(request);
    sent_.push_back(reply);
  }
  void ServeRtu() {
    Bytes pdu(1);
    uint8_t slave = 0;
    while (ReadExactly(fd_, &slave, 1) && ReadExactly(fd_, pdu.data(), 1) &&
           ReadPduRest(fd_, &pdu)) {
      uint8_t crc[2];
      if (!ReadExactly(fd_, crc, 2)) return;
      Bytes request{slave};
      request.insert(request.end(), pdu.begin(), pdu.end());
      request.insert(request.end(), crc, crc + 2);
      Bytes reply = RtuFrame(slave, AnswerPdu(pdu));
      Keep(request, reply);
      if (write(fd_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
      pdu.assign(1, 0);
    }
  }
  void ServeTcp() {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    fd_ = accept(listener_, nullptr, nullptr);
    uint8_t header[7];
    Bytes pdu(1);
    while (ReadExactly(fd_, header, 7) && ReadExactly(fd_, pdu.data(), 1) &&
           ReadPduRest(fd_, &pdu)) {
      Bytes request(header, header + 7);
      request.insert(request.end(), pdu.begin(), pdu.end());
      Bytes reply =
          TcpFrame(static_cast<uint16_t>((header[0] << 8) | header[1]), header[6], AnswerPdu(pdu));
      Keep(request, reply);
      if (write(fd_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
      pdu.assign(1, 0);
    }
  }

  int fd_ = -1;
  int slave_ = -1;
  int listener_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Bytes> received_;
  std::vector<Bytes> sent_;
};

// Identification, a two-register read, a one-register write and a float
// write (16) on |session|, then what the log kept and the device saw agree.
void ExpectLogMatchesWire(DeviceSession& session, StandInDevice& device, TrafficLog& log) {
  uint32_t value = 0;
  ASSERT_EQ(session.ReadUnsigned(1, 300, 2, 1, Counting::kAll, &value), 2);
  EXPECT_EQ(value, 0x112C112Du);  // registers 300 and 301, high word first
  ASSERT_TRUE(session.WriteValue(1, 770, 1234, 1, 1, 0));
  ASSERT_TRUE(session.WriteFloat(1, 772, 1.5f, 1, 0));
  session.Close();

  std::vector<Bytes> received = device.received();
  std::vector<Bytes> sent = device.sent();
  TrafficLog::Slice slice = log.Since(0, 100);
  ASSERT_EQ(slice.records.size(), received.size());
  ASSERT_EQ(received.size(), 4u);  // identification first
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HexBytes(slice.records[i].request), HexBytes(received[i]));
    EXPECT_EQ(HexBytes(slice.records[i].reply), HexBytes(sent[i]));
    EXPECT_EQ(slice.records[i].outcome, TrafficOutcome::kOk);
  }
  EXPECT_EQ(slice.records[3].function, 16);
}

class TrafficWireTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.SetTrafficRecorder(std::make_shared<TrafficRecorder>(log_)); }
  std::shared_ptr<TrafficLog> log_ = std::make_shared<TrafficLog>();
  DeviceSession session_;
};

TEST_F(TrafficWireTest, RtuFramesAreTheBytesSentAndReceived) {
  StandInDevice device;
  std::string path = device.OpenPty();
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(session_.Connect(LineSettings::Serial(path, 19200, 'E'), {1, 1}, kTimeoutMs));
  ExpectLogMatchesWire(session_, device, *log_);
}

TEST_F(TrafficWireTest, TcpFramesAreTheBytesSentAndReceived) {
  StandInDevice device;
  int port = device.ListenTcp();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(session_.Connect(LineSettings::Tcp("127.0.0.1", port), {}, kTimeoutMs));
  ExpectLogMatchesWire(session_, device, *log_);
}

}  // namespace
}  // namespace modbus
