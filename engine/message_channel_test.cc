/*
 * Connects two channels, or a channel and a bare descriptor, and checks what is delivered, in what
 * order, and when a close is reported. The handlers run from iterations of the main context, so a
 * test sends first and then calls RunUntil; nothing is received in between. Tests that expect
 * something just once spin on with RunBriefly before counting. A descriptor given to a channel
 * belongs to it, while a bare end is closed by the test.
 */
#include "engine/message_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/process_message_variant.h"

namespace engine {
namespace {

// Runs the default main context until |done| or about five seconds.
template <typename Predicate>
bool RunUntil(Predicate done) {
  // Monotonic time is in microseconds and ignores clock changes; the iterations do not block, so
  // the deadline is checked even when no event comes.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  // Asked once more, so a condition met by the last iteration before the deadline still counts.
  return done();
}

// Gives late events a chance to arrive (there should be none).
void RunBriefly() {
  const gint64 end = g_get_monotonic_time() + 100 * 1000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

// Both ends of one channel, recording what each receives.
struct Pair {
  // The handlers capture this, so a Pair has to stay where it was built. They store owned copies
  // because the tests read the messages after the handlers have returned.
  Pair() {
    int a = -1, b = -1;
    EXPECT_TRUE(MessageChannel::CreateSocketPair(&a, &b));
    left = std::make_unique<MessageChannel>(
        a, [this](const ProcessMessage& m) { at_left.push_back(OwnedCopy(m)); },
        [this] { ++left_closed; });
    right = std::make_unique<MessageChannel>(
        b, [this](const ProcessMessage& m) { at_right.push_back(OwnedCopy(m)); },
        [this] { ++right_closed; });
  }
  std::unique_ptr<MessageChannel> left, right;
  std::vector<ProcessMessage> at_left, at_right;
  int left_closed = 0, right_closed = 0;
};

TEST(MessageChannelTest, CarriesEveryKindOfValueBothWaysInOrder) {
  Pair pair;
  // The length is given because a plain literal would end at the NUL and leave just "a".
  const std::string with_nul("a\0b", 3);
  const std::string long_text(kSharedTextMinBytes + 5, 'x');  // in a memory file
  // Ten texts just under the memory-file size: the packet itself goes into a file.
  const std::vector<ProcessValue> bulky(10, std::string(kSharedTextMinBytes - 1, 'y'));
  ASSERT_TRUE(pair.left->Send({"first", {true, int64_t{-7}, with_nul, long_text}}));
  ASSERT_TRUE(pair.left->Send({"bulky", bulky}));
  ASSERT_TRUE(pair.left->Send({"empty", {}}));
  ASSERT_TRUE(pair.right->Send({"answer", {std::string("ok")}}));

  // Nothing orders the two directions against each other, so the wait counts both ends. It must
  // succeed before the indexing below, which would otherwise run past the vectors.
  ASSERT_TRUE(RunUntil([&] { return pair.at_right.size() == 3 && pair.at_left.size() == 1; }));
  EXPECT_EQ(pair.at_right[0].name, "first");
  EXPECT_TRUE(pair.at_right[0].GetBool(0));
  EXPECT_EQ(pair.at_right[0].GetInt(1), -7);
  EXPECT_EQ(pair.at_right[0].GetString(2), with_nul);
  EXPECT_EQ(pair.at_right[0].GetString(3), long_text);
  EXPECT_EQ(pair.at_right[1].name, "bulky");
  EXPECT_EQ(pair.at_right[1].args, bulky);
  EXPECT_EQ(pair.at_right[2].name, "empty");
  EXPECT_TRUE(pair.at_right[2].args.empty());
  EXPECT_EQ(pair.at_left[0].GetString(0), "ok");
}

TEST(MessageChannelTest, QueuesWhileThePeerIsNotReadingAndLosesNothing) {
  Pair pair;
  const std::string text(8000, 'z');
  constexpr int kCount = 400;  // about 3 MB: far more than a socket holds
  // No iteration runs during this loop, so the right end reads nothing. 400 texts of 8000 bytes
  // make 3.2 million bytes; once the socket is full, each further Send has to queue and still
  // return true.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(pair.left->Send({"n", {int64_t{i}, text}})) << i;
  ASSERT_TRUE(RunUntil([&] { return pair.at_right.size() == kCount; }));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(pair.at_right[i].GetInt(0), i);
  EXPECT_EQ(pair.left_closed + pair.right_closed, 0);
}

TEST(MessageChannelTest, TellsOnceWhenThePeerHasGone) {
  Pair pair;
  ASSERT_TRUE(pair.left->Send({"last words", {}}));
  pair.left.reset();
  ASSERT_TRUE(RunUntil([&] { return pair.right_closed > 0; }));
  // What was sent before the peer went is still delivered.
  ASSERT_EQ(pair.at_right.size(), 1u);
  EXPECT_FALSE(pair.right->is_open());
  EXPECT_FALSE(pair.right->Send({"too late", {}}));
  RunBriefly();
  EXPECT_EQ(pair.right_closed, 1);
}

TEST(MessageChannelTest, AHandlerMayDestroyItsChannel) {
  int a = -1, b = -1;
  ASSERT_TRUE(MessageChannel::CreateSocketPair(&a, &b));
  MessageChannel sender(
      a, [](const ProcessMessage&) {}, [] {});
  int received = 0;
  std::unique_ptr<MessageChannel> receiver;
  receiver = std::make_unique<MessageChannel>(
      b,
      [&](const ProcessMessage&) {
        // Counted before the reset, which may destroy this lambda along with the channel that
        // holds it.
        ++received;
        receiver.reset();
      },
      [] {});
  // All three packets are waiting before the receiver first reads, so a loop that went on after
  // the reset would show as a count above 1.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.Send({"m", {}}));
  ASSERT_TRUE(RunUntil([&] { return receiver == nullptr; }));
  RunBriefly();
  EXPECT_EQ(received, 1);
}

TEST(MessageChannelTest, AForeignOrCutPacketClosesTheChannel) {
  for (const std::string& packet : {std::string("garbage"), std::string(100 * 1024, 'v')}) {
    int a = -1, b = -1;
    ASSERT_TRUE(MessageChannel::CreateSocketPair(&a, &b));
    int closed = 0, received = 0;
    MessageChannel receiver(
        b, [&](const ProcessMessage&) { ++received; }, [&] { ++closed; });
    // On a sequenced-packet socket one write is one packet, so this reaches the receiver without
    // Send's format.
    ASSERT_EQ(write(a, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    EXPECT_TRUE(RunUntil([&] { return closed > 0; })) << packet.size();
    EXPECT_EQ(received, 0);
    close(a);
  }
}

// A sealed memory file that claims |size| bytes without holding them.
int SparseSealedFile(off_t size) {
  // The order matters: sealing must be allowed at creation, and the size set before F_SEAL_GROW
  // forbids it. ftruncate fills no pages, so even a huge size costs almost no memory.
  const int fd = memfd_create("claims", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);
  return fd;
}

// Sends the one-byte packet of a message kept in a file, with |file| attached.
void SendFilePacket(int socket, int file) {
  char kind = 'f';
  iovec data = {&kind, 1};
  // Aligned because CMSG_FIRSTHDR reads the buffer as a cmsghdr. CMSG_SPACE counts the trailing
  // padding and CMSG_LEN does not: 24 and 20 bytes for one int on 64-bit Linux.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header = {};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* message = CMSG_FIRSTHDR(&header);
  message->cmsg_level = SOL_SOCKET;
  message->cmsg_type = SCM_RIGHTS;
  message->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(message), &file, sizeof(int));
  // The result counts data bytes only, hence 1. The packet holds its own reference to the file, so
  // the caller may close its descriptor at once.
  ASSERT_EQ(sendmsg(socket, &header, 0), 1);
}

// A web process's file may claim any size: the reader looks at the file's
// real size and refuses one above its limit before allocating anything.
TEST(MessageChannelTest, RefusesAMessageFileAboveTheLimitBeforeReadingIt) {
  int a = -1, b = -1;
  ASSERT_TRUE(MessageChannel::CreateSocketPair(&a, &b));
  int closed = 0, received = 0;
  MessageChannel receiver(
      b, [&](const ProcessMessage&) { ++received; }, [&] { ++closed; }, kMaxPageTextBytes);
  const int file = SparseSealedFile(off_t{1} << 40);  // 1 TiB
  SendFilePacket(a, file);
  close(file);
  EXPECT_TRUE(RunUntil([&] { return closed > 0; }));
  EXPECT_EQ(received, 0);
  close(a);
}

TEST(MessageChannelTest, ATextAboveTheReceiversLimitArrivesEmpty) {
  constexpr size_t kLimit = kSharedTextMinBytes + 10;
  int a = -1, b = -1;
  ASSERT_TRUE(MessageChannel::CreateSocketPair(&a, &b));
  std::vector<ProcessMessage> received;
  MessageChannel sender(a, [](const ProcessMessage&) {});
  MessageChannel receiver(
      b, [&](const ProcessMessage& m) { received.push_back(OwnedCopy(m)); }, nullptr, kLimit);
  // One byte decides: a text of kLimit bytes passes, one of kLimit + 1 arrives as an empty string.
  // The 7 sent behind it shows that later arguments keep their places.
  const std::string at_limit(kLimit, 'a'), above(kLimit + 1, 'b'), inline_above(kLimit + 1, 'c');
  ASSERT_TRUE(sender.Send({"m", {at_limit, above, int64_t{7}}}));
  ASSERT_TRUE(RunUntil([&] { return received.size() == 1; }));
  ASSERT_EQ(received[0].args.size(), 3u);
  EXPECT_EQ(received[0].GetString(0), at_limit);
  EXPECT_EQ(received[0].GetString(1), "");
  EXPECT_EQ(received[0].GetInt(2), 7);
  // The same limit holds for a text carried inline in a user message.
  GVariant* variant = g_variant_ref_sink(ArgsToVariant({at_limit, inline_above}));
  const std::vector<ProcessValue> back = ArgsFromVariant(variant, nullptr, kLimit);
  g_variant_unref(variant);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], ProcessValue(at_limit));
  EXPECT_EQ(back[1], ProcessValue(std::string()));
}

}  // namespace
}  // namespace engine
