// TcpExchange against a scripted peer on 127.0.0.1: what it takes, what it
// refuses, what it drops, and how long a reply may take.
#include "modbus/tcp_exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "modbus/testing/scripted_gateway.h"

namespace modbus {
namespace {

using testing::GatewayFault;
using testing::ScriptedGateway;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 200;
// Scheduling slack on a loaded machine, on top of the time-out.
constexpr auto kSlack = std::chrono::milliseconds(80);

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class TcpExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ConnectTo(gateway_.port());
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  ExchangeOutcome Read(int unit, int address, int count) {
    return exchange_.Exchange(fd_, {unit, 3, address, count, nullptr});
  }

  ScriptedGateway gateway_;
  TcpExchange exchange_{kTimeoutMs};
  int fd_ = -1;
};

struct FaultCase {
  const char* name;
  GatewayFault fault;
  ExchangeResult result;
  int exception_code;
  const char* problem;  // a part of Problem(), or "" for none
  bool waits_out_timeout;
};

TEST_F(TcpExchangeTest, EachReplyIsTakenDroppedOrRefusedByItsHeaderAndPdu) {
  const FaultCase cases[] = {
      {"right reply", GatewayFault::kNone, ExchangeResult::kOk, 0, "", false},
      {"reply split across reads", GatewayFault::kSplit, ExchangeResult::kOk, 0, "", false},
      {"stale reply, then the right one", GatewayFault::kStaleFirst, ExchangeResult::kOk, 0, "",
       false},
      {"another unit's reply", GatewayFault::kOtherUnit, ExchangeResult::kUnproven, 0,
       "unit id 2, not 1", false},
      {"protocol id 1", GatewayFault::kProtocolId, ExchangeResult::kUnproven, 0,
       "protocol id is 1, not 0", false},
      {"length field one too high", GatewayFault::kLengthField, ExchangeResult::kUnproven, 0,
       "length field is 8, not 7", false},
      {"exception reply", GatewayFault::kException, ExchangeResult::kException, 2, "", false},
      {"another function's reply", GatewayFault::kOtherFunction, ExchangeResult::kUnproven, 0,
       "function 4, not 3", false},
      {"byte count of another read", GatewayFault::kPduMismatch, ExchangeResult::kUnproven, 0,
       "byte count is 6, not 4", false},
      {"stale reply only", GatewayFault::kStaleOnly, ExchangeResult::kTimeout, 0, "", true},
      {"reply trickling in", GatewayFault::kTrickle, ExchangeResult::kCutShort, 0, "", true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh connection, whose first reply is right: the stale cases have
    // a previous reply to send again.
    close(fd_);
    fd_ = ConnectTo(gateway_.port());
    ASSERT_GE(fd_, 0);
    gateway_.SetFault(GatewayFault::kNone);
    ASSERT_EQ(Read(1, 100, 2).result, ExchangeResult::kOk);

    gateway_.SetFault(c.fault);
    const auto begin = Clock::now();
    const ExchangeOutcome outcome = Read(1, 257, 2);
    const auto took = Clock::now() - begin;
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.exception_code, c.exception_code);
    if (*c.problem) {
      EXPECT_NE(exchange_.Problem().find(c.problem), std::string::npos) << exchange_.Problem();
    } else {
      EXPECT_EQ(exchange_.Problem(), "");
    }
    // The time-out bounds the whole reply, however slowly it comes.
    EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs) + kSlack);
    if (c.waits_out_timeout) {
      EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
    }
    if (c.result == ExchangeResult::kOk) {
      uint16_t words[2] = {};
      TcpReplyWords(outcome.reply, 2, words);
      EXPECT_EQ(words[0], ScriptedGateway::ValueAt(1, 257));
      EXPECT_EQ(words[1], ScriptedGateway::ValueAt(1, 258));
    }
  }
}

TEST_F(TcpExchangeTest, TransactionIdsCountUpAndWritesAreConfirmedByTheirEcho) {
  const uint16_t one = 0x1234;
  const uint16_t two[2] = {0x000A, 0x0002};
  EXPECT_EQ(exchange_.Exchange(fd_, {5, 6, 783, 1, &one}).result, ExchangeResult::kOk);
  EXPECT_EQ(exchange_.LastTransactionId(), 1);
  EXPECT_EQ(exchange_.Exchange(fd_, {5, 16, 783, 2, two}).result, ExchangeResult::kOk);
  const ExchangeOutcome read = exchange_.Exchange(fd_, {5, 4, 783, 2, nullptr});
  ASSERT_EQ(read.result, ExchangeResult::kOk);
  uint16_t words[2] = {};
  TcpReplyWords(read.reply, 2, words);
  EXPECT_EQ(words[0], 0x000A);
  EXPECT_EQ(words[1], 0x0002);
  EXPECT_EQ(exchange_.LastTransactionId(), 3);
  EXPECT_EQ(gateway_.TransactionIds(), (std::vector<uint16_t>{1, 2, 3}));
  // A confirmation of another register is no confirmation.
  gateway_.SetFault(GatewayFault::kPduMismatch);
  EXPECT_EQ(exchange_.Exchange(fd_, {5, 6, 783, 1, &one}).result, ExchangeResult::kUnproven);
  EXPECT_NE(exchange_.Problem().find("register 781"), std::string::npos) << exchange_.Problem();
  EXPECT_EQ(exchange_.LastTransactionId(), 4);
  // A request no frame carries is not sent and uses no id.
  EXPECT_EQ(Read(5, 0, 126).result, ExchangeResult::kUnproven);
  EXPECT_EQ(exchange_.LastTransactionId(), 4);
}

TEST_F(TcpExchangeTest, AfterAStaleReplyWasDroppedTheNextRequestsAreAnsweredToo) {
  // A gateway that sends its previous reply before each new one: every
  // request still gets its own reply, and nothing is left over for the next.
  ASSERT_EQ(Read(1, 10, 1).result, ExchangeResult::kOk);
  gateway_.SetFault(GatewayFault::kStaleFirst);
  for (int address = 11; address < 21; ++address) {
    const ExchangeOutcome outcome = Read(1, address, 1);
    ASSERT_EQ(outcome.result, ExchangeResult::kOk) << address;
    uint16_t word = 0;
    TcpReplyWords(outcome.reply, 1, &word);
    EXPECT_EQ(word, ScriptedGateway::ValueAt(1, address));
  }
}

TEST_F(TcpExchangeTest, APeerThatClosedTheConnectionIsALineError) {
  ASSERT_EQ(Read(1, 10, 1).result, ExchangeResult::kOk);
  shutdown(fd_, SHUT_WR);  // the peer sees the end and closes its side
  const auto begin = Clock::now();
  EXPECT_EQ(Read(1, 10, 1).result, ExchangeResult::kLineError);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(kTimeoutMs) + kSlack);
}

}  // namespace
}  // namespace modbus
