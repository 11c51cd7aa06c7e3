#include "modbus/tcp_exchange.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace modbus {
namespace {

constexpr size_t kHeaderSize = 7;  // transaction, protocol, length, unit
// The length field counts the unit id and the PDU; a PDU has 1 to 253 bytes.
constexpr int kShortestLength = 2;
constexpr int kLongestLength = 254;
constexpr int kMostReadRegisters = 125;
constexpr int kMostWrittenRegisters = 123;
constexpr int kExceptionFlag = 0x80;

int Word(const Bytes& bytes, size_t at) { return (bytes[at] << 8) | bytes[at + 1]; }

// Why no frame can carry |request|; empty when one can.
std::string Unsendable(const FrameRequest& request) {
  switch (request.function) {
    case 3:
    case 4:
      if (request.count >= 1 && request.count <= kMostReadRegisters) return "";
      break;
    case 6:
      return request.words ? "" : "no value to write";
    case 16:
      if (request.words && request.count >= 1 && request.count <= kMostWrittenRegisters) return "";
      break;
    default:
      return "function " + std::to_string(request.function) + " is not supported";
  }
  return std::to_string(request.count) + " registers do not fit one request of function " +
         std::to_string(request.function);
}

// The PDU length of the normal reply to |request|.
size_t ReplyPduLength(const FrameRequest& request) {
  return request.function == 3 || request.function == 4 ? 2 + 2 * request.count : 5;
}

// What makes the header at the start of |buffer| no Modbus TCP frame's.
std::string HeaderProblem(const Bytes& buffer) {
  const int protocol = Word(buffer, 2);
  const int length = Word(buffer, 4);
  if (protocol != 0) return "the reply's protocol id is " + std::to_string(protocol) + ", not 0";
  if (length < kShortestLength || length > kLongestLength) {
    return "the reply's length field " + std::to_string(length) + " fits no frame";
  }
  return "";
}

// What makes a reply of |function| whose length field is |length| no answer
// to |request|.
std::string FunctionProblem(const FrameRequest& request, int function, int length) {
  const bool exception = function == (request.function | kExceptionFlag);
  if (function != request.function && !exception) {
    return "the reply is for function " + std::to_string(function) + ", not " +
           std::to_string(request.function);
  }
  const size_t pdu_length = exception ? 2 : ReplyPduLength(request);
  if (static_cast<size_t>(length) != pdu_length + 1) {
    return "the reply's length field is " + std::to_string(length) + ", not " +
           std::to_string(pdu_length + 1);
  }
  return "";
}

// What in the normal reply |reply| (header and PDU) does not answer |request|.
std::string PduProblem(const FrameRequest& request, const Bytes& reply) {
  if (request.function == 3 || request.function == 4) {
    const int byte_count = reply[kHeaderSize + 1];
    if (byte_count == 2 * request.count) return "";
    return "the reply's byte count is " + std::to_string(byte_count) + ", not " +
           std::to_string(2 * request.count);
  }
  // A write's reply repeats the address and the value or count sent.
  const Bytes sent = RequestPdu(request);
  if (std::equal(sent.begin() + 1, sent.begin() + 5, reply.begin() + kHeaderSize + 1)) return "";
  return "the reply confirms register " + std::to_string(Word(reply, kHeaderSize + 1)) + " and " +
         std::to_string(Word(reply, kHeaderSize + 3)) + ", not the write sent";
}

timespec Remaining(TcpExchange::Clock::time_point deadline) {
  auto left = deadline - TcpExchange::Clock::now();
  if (left < TcpExchange::Clock::duration::zero()) left = TcpExchange::Clock::duration::zero();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Sends all of |frame| by |deadline|; false when the connection failed or
// the socket would not take it in time.
bool SendAll(int fd, const Bytes& frame, TcpExchange::Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n =
        send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (TcpExchange::Clock::now() >= deadline) return false;
    pollfd wait{fd, POLLOUT, 0};
    const timespec left = Remaining(deadline);
    if (ppoll(&wait, 1, &left, nullptr) < 0 && errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ExchangeOutcome TcpExchange::Exchange(int fd, const FrameRequest& request) {
  problem_.clear();
  buffer_.clear();
  if (std::string why = Unsendable(request); !why.empty()) return Refuse(why);
  transaction_id_ = static_cast<uint16_t>(transaction_id_ + 1);
  const Bytes frame = TcpFrame(transaction_id_, request.slave, RequestPdu(request));
  // Sending a few bytes takes no time on a connected socket: a socket that
  // will not take them within the time-out is as good as gone.
  if (!SendAll(fd, frame, Clock::now() + timeout_)) return {ExchangeResult::kLineError, 0, {}};
  const Clock::time_point deadline = Clock::now() + timeout_;
  ExchangeOutcome outcome;
  while (true) {
    Step step = TakeFrame(request, &outcome);
    if (step == Step::kDone) return outcome;
    if (step == Step::kDropped) continue;
    if (Clock::now() >= deadline) break;
    if (!ReadSome(fd, deadline)) return {ExchangeResult::kLineError, 0, {}};
  }
  return {buffer_.empty() ? ExchangeResult::kTimeout : ExchangeResult::kCutShort, 0, {}};
}

TcpExchange::Step TcpExchange::TakeFrame(const FrameRequest& request, ExchangeOutcome* outcome) {
  if (buffer_.size() < kHeaderSize) return Step::kNeedMore;
  if (std::string problem = HeaderProblem(buffer_); !problem.empty()) {
    *outcome = Refuse(problem);
    return Step::kDone;
  }
  const int length = Word(buffer_, 4);
  const size_t frame_size = kHeaderSize - 1 + static_cast<size_t>(length);
  if (Word(buffer_, 0) != transaction_id_) {
    // An earlier transaction's reply: dropped whole, then ours is looked for.
    if (buffer_.size() < frame_size) return Step::kNeedMore;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frame_size));
    return Step::kDropped;
  }
  const int unit = buffer_[6];
  if (unit != request.slave) {
    *outcome = Refuse("the reply came from unit id " + std::to_string(unit) + ", not " +
                      std::to_string(request.slave));
    return Step::kDone;
  }
  if (buffer_.size() < kHeaderSize + 1) return Step::kNeedMore;
  const bool exception = buffer_[kHeaderSize] == (request.function | kExceptionFlag);
  if (std::string problem = FunctionProblem(request, buffer_[kHeaderSize], length);
      !problem.empty()) {
    *outcome = Refuse(problem);
    return Step::kDone;
  }
  if (buffer_.size() < frame_size) return Step::kNeedMore;
  Bytes reply(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frame_size));
  if (exception) {
    *outcome = {ExchangeResult::kException, reply[kHeaderSize + 1], std::move(reply)};
  } else if (std::string problem = PduProblem(request, reply); !problem.empty()) {
    *outcome = Refuse(problem);
  } else {
    *outcome = {ExchangeResult::kOk, 0, std::move(reply)};
  }
  return Step::kDone;
}

ExchangeOutcome TcpExchange::Refuse(std::string problem) {
  problem_ = std::move(problem);
  return {ExchangeResult::kUnproven, 0, {}};
}

bool TcpExchange::ReadSome(int fd, Clock::time_point deadline) {
  pollfd wait{fd, POLLIN, 0};
  const timespec left = Remaining(deadline);
  const int ready = ppoll(&wait, 1, &left, nullptr);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  uint8_t chunk[512];
  const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n > 0) {
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  return false;  // closed by the peer, or failed
}

void TcpReplyWords(const Bytes& reply, int count, uint16_t* words) {
  for (int i = 0; i < count; ++i) {
    words[i] = static_cast<uint16_t>(Word(reply, kHeaderSize + 2 + 2 * static_cast<size_t>(i)));
  }
}

}  // namespace modbus
