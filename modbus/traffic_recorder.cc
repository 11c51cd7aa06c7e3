#include "modbus/traffic_recorder.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "modbus/traffic_json.h"

namespace modbus {
namespace {

int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// libmodbus checks these before building a request: nothing reaches the line.
bool WithinLibraryLimits(const FrameRequest& request) {
  switch (request.function) {
    case 3:
    case 4:
      return request.count >= 1 && request.count <= MODBUS_MAX_READ_REGISTERS;
    case 16:
      return request.count >= 1 && request.count <= MODBUS_MAX_WRITE_REGISTERS;
    default:
      return true;
  }
}

// The calling thread's /proc io file, opened once per thread (a worker makes
// many requests) and closed when the thread ends.
int ThreadIoFile() {
  struct File {
    int fd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    ~File() {
      if (fd >= 0) close(fd);
    }
  };
  thread_local File file;
  return file.fd;
}

}  // namespace

Classified ClassifyResult(int result, int error_number, bool bytes_arrived) {
  if (result >= 0) return {TrafficOutcome::kOk, 0};
  if (error_number > MODBUS_ENOBASE && error_number < MODBUS_ENOBASE + MODBUS_EXCEPTION_MAX) {
    return {TrafficOutcome::kException, error_number - MODBUS_ENOBASE};
  }
  switch (error_number) {
    case ETIMEDOUT:
      return {bytes_arrived ? TrafficOutcome::kTruncated : TrafficOutcome::kTimeout, 0};
    case EMBBADCRC:
      return {TrafficOutcome::kBadCrc, 0};
    case EMBBADDATA:
    case EMBBADEXC:
    case EMBUNKEXC:
    case EMBMDATA:
    case EMBBADSLAVE:
      return {TrafficOutcome::kMalformed, 0};
    default:
      return {TrafficOutcome::kPortError, 0};
  }
}

int64_t ReceivedByteCount(int descriptor, bool tcp, bool including_this_call) {
  if (descriptor < 0) return -1;
  if (tcp) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
      return -1;
    }
    return static_cast<int64_t>(info.tcpi_bytes_received);
  }
  // A serial line's driver may keep no counters (a pseudo-terminal does
  // not), but the kernel counts what each thread reads: during a request
  // only libmodbus reads, and only from the line. Reading the count is a read
  // too: a reading taken before a request counts its own bytes, the one
  // after does not, so the two differ only by what came in between.
  int io = ThreadIoFile();
  if (io < 0) return -1;
  char text[512];
  ssize_t size = pread(io, text, sizeof text - 1, 0);
  if (size <= 0) return -1;
  text[size] = '\0';
  long long read_bytes = 0;
  if (std::sscanf(text, "rchar: %lld", &read_bytes) != 1) return -1;
  return including_this_call ? read_bytes + size : read_bytes;
}

TrafficRecorder::TrafficRecorder(std::shared_ptr<TrafficLog> log) : log_(std::move(log)) {}

void TrafficRecorder::RtuLineOpened(const std::string& port, int baud, char parity, int data_bits,
                                    int stop_bits) {
  line_ = std::make_shared<const std::string>(
      "RTU " + ValidUtf8(port) + " " + std::to_string(baud) + " " + std::to_string(data_bits) +
      parity + std::to_string(stop_bits));
  tcp_ = false;
}

void TrafficRecorder::TcpLineOpened(const std::string& address, int tcp_port) {
  line_ = std::make_shared<const std::string>("TCP " + ValidUtf8(address) + ":" +
                                              std::to_string(tcp_port));
  tcp_ = true;
  // A new context starts counting at 0 and numbers its first request 1.
  transaction_id_ = 0;
  sent_tcp_ = {};
}

TrafficRecorder::Started TrafficRecorder::Begin(modbus_t* context) const {
  return {Clock::now(), ReceivedByteCount(modbus_get_socket(context), tcp_, true)};
}

void TrafficRecorder::Finish(const Started& started, modbus_t* context, const FrameRequest& request,
                             int result, int error_number, const uint16_t* read_words) {
  auto elapsed = Clock::now() - started.time;
  const SentTcp sent = tcp_ ? sent_tcp_ : SentTcp{};
  sent_tcp_ = {};
  if (!WithinLibraryLimits(request)) return;
  // Only a time-out needs to know whether anything came in.
  bool bytes_arrived = false;
  if (sent.told) {
    bytes_arrived = sent.cut_short;
  } else if (started.received >= 0 && result < 0 && error_number == ETIMEDOUT) {
    bytes_arrived = ReceivedByteCount(modbus_get_socket(context), tcp_, false) > started.received;
  }
  Classified classified = ClassifyResult(result, error_number, bytes_arrived);

  TrafficRecord record;
  record.time_ms = WallClockMs();
  record.line = line_;
  if (reconnect_noted_) {
    reconnect_noted_ = false;
    record.line = std::make_shared<const std::string>(
        *line_ + ", reconnected: the gateway had closed the idle connection");
  }
  record.slave = static_cast<uint8_t>(request.slave);
  record.function = static_cast<uint8_t>(request.function);
  record.address = static_cast<uint16_t>(request.address);
  record.count = static_cast<uint16_t>(request.count);
  record.round_trip_us =
      static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  record.outcome = classified.outcome;
  record.exception_code = static_cast<uint8_t>(classified.exception_code);
  if (classified.outcome == TrafficOutcome::kPortError) record.error_number = error_number;

  Bytes request_pdu = RequestPdu(request);
  Bytes reply_pdu;
  if (classified.outcome == TrafficOutcome::kOk) {
    reply_pdu = ReplyPdu(request, read_words);
  } else if (classified.outcome == TrafficOutcome::kException) {
    reply_pdu = ExceptionPdu(request.function, classified.exception_code);
  }
  record.reply_known = !reply_pdu.empty();
  if (tcp_) {
    // Each request is numbered one above the last, wrapping to 0, unless
    // the exchange told the id it really used.
    transaction_id_ = sent.told ? sent.transaction_id : static_cast<uint16_t>(transaction_id_ + 1);
    record.request = TcpFrame(transaction_id_, request.slave, request_pdu);
    if (record.reply_known) record.reply = TcpFrame(transaction_id_, request.slave, reply_pdu);
  } else {
    record.request = RtuFrame(request.slave, request_pdu);
    if (record.reply_known) record.reply = RtuFrame(request.slave, reply_pdu);
  }
  log_->Add(std::move(record));
}

void TrafficProbe::Finish(int result, const uint16_t* read_words) {
  int error_number = errno;
  if (recorder_) recorder_->Finish(started_, context_, request_, result, error_number, read_words);
}

}  // namespace modbus
