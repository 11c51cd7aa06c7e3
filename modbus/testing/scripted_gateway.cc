/*
 * Listens on a loopback port chosen by the system and answers Modbus TCP requests from one
 * background thread, building each reply correctly and then spoiling it as the current fault asks.
 * Serve takes one client at a time, ServeConnection gathers its bytes, and AnswerOne cuts whole
 * requests off the front, so a request may arrive in several pieces. Written registers outlive a
 * connection, while the previous reply is forgotten when a new one starts. The fault and the stop
 * flag are atomic, the mutex guards the transaction ids, and the registers and last reply are
 * touched by the serving thread alone.
 */
#include "modbus/testing/scripted_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace modbus::testing {
namespace {

// The longest a poll waits before stop_ is looked at again, so an idle socket cannot hold up the
// destructor's join.
constexpr int kPollMs = 20;
// Transaction id, protocol id and length of two bytes each, then the unit id; the PDU starts at
// this offset.
constexpr size_t kHeaderSize = 7;

int Word(const std::vector<uint8_t>& bytes, size_t at) { return (bytes[at] << 8) | bytes[at + 1]; }

void PutWord(std::vector<uint8_t>* out, int value) {
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out->push_back(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

ScriptedGateway::ScriptedGateway() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in |address| is still 0, so bind picks a free one and getsockname reads it back into
  // the same struct.
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("scripted gateway: cannot listen on 127.0.0.1");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Serve polls listen_fd_ at once.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedGateway::~ScriptedGateway() {
  // The flag must be set before the join, and the socket closed only after it, since the thread
  // polls that socket until it ends.
  stop_ = true;
  thread_.join();
  close(listen_fd_);
}

std::vector<uint16_t> ScriptedGateway::TransactionIds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transaction_ids_;
}

void ScriptedGateway::Serve() {
  while (!stop_) {
    pollfd wait{listen_fd_, POLLIN, 0};
    if (poll(&wait, 1, kPollMs) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Two replies in a row go out at once, as from a gateway, not held
    // back for the first one's acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    last_reply_.clear();
    ServeConnection(fd);
    close(fd);
  }
}

void ScriptedGateway::ServeConnection(int fd) {
  Bytes pending;
  while (!stop_) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, kPollMs) <= 0) continue;
    uint8_t chunk[512];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;  // the client closed the connection
    pending.insert(pending.end(), chunk, chunk + n);
    while (AnswerOne(fd, &pending)) {
    }
  }
}

bool ScriptedGateway::AnswerOne(int fd, Bytes* pending) {
  if (pending->size() < kHeaderSize) return false;
  // The length field counts the unit id and the PDU but not the six bytes up to its own end: a
  // read request with length 6 is 12 bytes in all.
  const size_t size = kHeaderSize - 1 + static_cast<size_t>(Word(*pending, 4));
  if (pending->size() < size) return false;
  const uint16_t transaction_id = static_cast<uint16_t>(Word(*pending, 0));
  const int unit = (*pending)[6];
  const Bytes pdu(pending->begin() + kHeaderSize, pending->begin() + static_cast<long>(size));
  pending->erase(pending->begin(), pending->begin() + static_cast<long>(size));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transaction_ids_.push_back(transaction_id);
  }
  // Read once, so a SetFault from the test's thread cannot mix two faults in one reply.
  const GatewayFault fault = fault_;
  const Bytes stale = last_reply_;
  // With kOtherUnit the whole request is played on the next unit, so a write is stored there too.
  Bytes reply = ReplyFor(transaction_id, fault == GatewayFault::kOtherUnit ? unit + 1 : unit, pdu);
  switch (fault) {
    case GatewayFault::kProtocolId:
      reply[3] = 1;
      break;
    case GatewayFault::kLengthField:
      reply[5] = static_cast<uint8_t>(reply[5] + 1);
      break;
    case GatewayFault::kOtherFunction:
      reply[kHeaderSize] = static_cast<uint8_t>(reply[kHeaderSize] + 1);
      break;
    case GatewayFault::kPduMismatch:
      // A read's byte count, a write's address low byte.
      reply[pdu[0] == 3 || pdu[0] == 4 ? kHeaderSize + 1 : kHeaderSize + 2] ^= 0x02;
      break;
    case GatewayFault::kException:
      // Only unit id, function and exception code remain, hence length 3; function 3 comes back as
      // 0x83.
      reply.resize(kHeaderSize + 2);
      reply[5] = 3;
      reply[kHeaderSize] = static_cast<uint8_t>(pdu[0] | 0x80);
      reply[kHeaderSize + 1] = 2;
      break;
    default:
      break;
  }
  switch (fault) {
    case GatewayFault::kStaleOnly:
      // Returns before last_reply_ is replaced, so further requests under this fault get the same
      // old reply. With no earlier reply on this connection, nothing is sent.
      return Send(fd, stale, stale.size(), 0);
    case GatewayFault::kStaleFirst:
      if (!Send(fd, stale, stale.size(), 0)) return false;
      break;
    default:
      break;
  }
  // Kept with its fault applied, so a later stale reply repeats what was really sent.
  last_reply_ = reply;
  if (fault == GatewayFault::kTrickle) return Send(fd, reply, 1, kTrickleGapMs);
  // The first 5 bytes end in the middle of the length field.
  if (fault == GatewayFault::kSplit) return Send(fd, reply, 5, kSplitGapMs);
  return Send(fd, reply, reply.size(), 0);
}

ScriptedGateway::Bytes ScriptedGateway::ReplyFor(uint16_t transaction_id, int unit,
                                                 const Bytes& pdu) {
  const int function = pdu[0];
  const int address = Word(pdu, 1);
  Bytes reply_pdu{static_cast<uint8_t>(function)};
  if (function == 3 || function == 4) {
    const int count = Word(pdu, 3);
    reply_pdu.push_back(static_cast<uint8_t>(2 * count));
    for (int i = 0; i < count; ++i) {
      auto written = written_.find({unit, address + i});
      PutWord(&reply_pdu, written != written_.end() ? written->second : ValueAt(unit, address + i));
    }
  } else {
    if (function == 6) written_[{unit, address}] = static_cast<uint16_t>(Word(pdu, 3));
    // The values of function 16 start at offset 6, after function, address, count and byte count.
    for (int i = 0; function == 16 && i < Word(pdu, 3); ++i) {
      written_[{unit, address + i}] = static_cast<uint16_t>(Word(pdu, 6 + 2 * i));
    }
    reply_pdu.insert(reply_pdu.end(), pdu.begin() + 1, pdu.begin() + 5);
  }
  Bytes reply;
  PutWord(&reply, transaction_id);
  PutWord(&reply, 0);
  PutWord(&reply, static_cast<int>(reply_pdu.size()) + 1);
  reply.push_back(static_cast<uint8_t>(unit));
  reply.insert(reply.end(), reply_pdu.begin(), reply_pdu.end());
  return reply;
}

bool ScriptedGateway::Send(int fd, const Bytes& bytes, size_t piece, int gap_ms) {
  for (size_t at = 0; at < bytes.size() && !stop_; at += piece) {
    if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    const size_t length = std::min(piece, bytes.size() - at);
    // MSG_NOSIGNAL turns a vanished client into an error return; without it SIGPIPE would end the
    // test program.
    if (send(fd, bytes.data() + at, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
      return false;
    }
  }
  return !stop_;
}

}  // namespace modbus::testing
