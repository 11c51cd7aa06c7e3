// Frame splitting and pairing of a listened line: hand-made byte streams of
// each case, then long random scripts chunked as converters deliver them,
// checked against what the script put on the wire.
#include "modbus/listen/frame_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "modbus/listen/line_tally.h"
#include "modbus/listen/testing/line_script.h"
#include "rtu/rtu_frame.h"

namespace modbus::listen {
namespace {

using testing::Chunk;
using testing::Fate;

// Ten times the 5 ms between hand-made chunks, so a frame cut across those is not flushed as junk
// halfway.
constexpr int64_t kSilenceUs = 50'000;

// What came of one run. An exchange whose reply never came is in the list too, with an empty
// reply.
struct Listened {
  std::vector<WireFrame> frames;
  std::vector<Exchange> exchanges;
  std::map<int, SlaveTally> slaves;
  uint64_t stray = 0;
};

// Feeds |chunks| as a reader would: quiet longer than kSilenceUs flushes.
Listened Listen(const std::vector<Chunk>& chunks, int64_t char_us = 0) {
  Listened out;
  FrameSplitter splitter;
  TallyLimits limits;
  // The tally takes this time for each byte of a reply off its delay; with 0 the delay runs up to
  // the chunk that completed the reply.
  limits.char_us = char_us;
  LineTally tally(limits, [&](const Exchange& exchange) { out.exchanges.push_back(exchange); });
  int64_t last = 0;
  auto drain = [&] {
    for (const WireFrame& frame : splitter.Take()) {
      tally.Add(frame);
      out.frames.push_back(frame);
    }
  };
  for (const Chunk& chunk : chunks) {
    // Zero stands for no chunk yet, so chunk times must not be 0. The flush is dated exactly
    // kSilenceUs after the last chunk, which is just enough, as Flush returns early only below
    // that.
    if (last != 0 && chunk.time_us - last > kSilenceUs)
      splitter.Flush(last + kSilenceUs, kSilenceUs);
    // Flushed junk must reach the tally before Tick: junk held against an open request makes it a
    // CRC error or a collision, where none makes it a missing reply.
    drain();
    // Must come before Feed. Once the tally gives a request up, the splitter has to drop it too,
    // or the same write sent again at 1'500'000 us would be taken for the reply to the one at
    // 1'000.
    if (tally.Tick(chunk.time_us)) splitter.ForgetRequest();
    splitter.Feed(chunk.bytes.data(), chunk.bytes.size(), chunk.time_us);
    drain();
    last = chunk.time_us;
  }
  splitter.Flush(last + kSilenceUs, kSilenceUs);
  drain();
  // Ten seconds past the last chunk, so that a request still open at the end can be counted as
  // given up.
  tally.Tick(last + 10'000'000);
  out.slaves = tally.slaves();
  out.stray = tally.stray_replies();
  return out;
}

Bytes Read(int slave, int count) {
  return rtu::Frame(static_cast<uint8_t>(slave), {4, 0, 10, 0, static_cast<uint8_t>(count)});
}
// The reply that fits Read with the same count: 60 registers give a byte count of 120 and a frame
// of 125 bytes. The byte count is one byte, so count must stay below 128.
Bytes Answer(int slave, int count) {
  Bytes pdu{4, static_cast<uint8_t>(2 * count)};
  for (int i = 0; i < 2 * count; ++i) pdu.push_back(static_cast<uint8_t>(0x30 + i));
  return rtu::Frame(static_cast<uint8_t>(slave), pdu);
}
// A write's normal reply repeats its request, so this serves as both; the order in the stream
// decides which it is.
Bytes Write(int slave) { return rtu::Frame(static_cast<uint8_t>(slave), {6, 0, 4, 0, 120}); }
Bytes Refusal(int slave) { return rtu::Frame(static_cast<uint8_t>(slave), {0x84, 2}); }
// Only the last CRC byte changes, so the header and length still fit and the tally can tell a
// broken frame from a collision.
Bytes BadCrc(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// Each piece one chunk, 5 ms apart.
std::vector<Chunk> Chunks(std::initializer_list<Bytes> pieces) {
  std::vector<Chunk> chunks;
  // Raised before each use, so the first piece comes at 6'000 us and no chunk has time 0.
  int64_t time = 1'000;
  for (const Bytes& piece : pieces) chunks.push_back({piece, time += 5'000});
  return chunks;
}
// Every byte its own chunk, 1 ms apart.
std::vector<Chunk> Bytewise(const Bytes& bytes) {
  std::vector<Chunk> chunks;
  int64_t time = 1'000;
  for (uint8_t byte : bytes) chunks.push_back({{byte}, time += 1'000});
  return chunks;
}

struct Case {
  std::string name;
  std::vector<Chunk> chunks;
  // Of slave 1: requests, replies, exceptions, CRC errors, missing, late, collisions.
  std::vector<uint64_t> slave1;
  // Exchanges with a reply over all slaves, refusals and late replies included, so slave 2's
  // exchange counts here though slave1 leaves it out.
  uint64_t paired;
  int slave = 1;  // whose counts slave1 holds
};

TEST(FrameSplitterTest, CasesOfTheLine) {
  const Bytes stray_noise{0xFF, 0x00, 0xF8, 0x7E};
  // The request is 8 bytes and the reply 9. The odd-places case cuts them into chunks of 3, 6 and
  // 8 bytes, the middle one holding the request's end and the reply's first byte.
  const Bytes ask = Read(1, 2), answer = Answer(1, 2);
  // In the case where the master asks slave 2 before slave 1 has answered, the second request
  // makes the first missing; the reply that follows takes that back and counts as late. Hence
  // missing 0, late 1 and two pairs.
  const std::vector<Case> cases = {
      {"two exchanges back to back in one chunk",
       Chunks({Cat({Read(1, 2), Answer(1, 2), Read(1, 3), Answer(1, 3)})}),
       {2, 2, 0, 0, 0, 0, 0},
       2},
      {"split mid-frame, a byte at a time",
       Bytewise(Cat({Read(1, 60), Answer(1, 60)})),
       {1, 1, 0, 0, 0, 0, 0},
       1},
      {"split across chunks at odd places",
       Chunks({Bytes(ask.begin(), ask.begin() + 3),
               Cat({Bytes(ask.begin() + 3, ask.end()), Bytes(answer.begin(), answer.begin() + 1)}),
               Bytes(answer.begin() + 1, answer.end())}),
       {1, 1, 0, 0, 0, 0, 0},
       1},
      {"a reply with a wrong CRC",
       Chunks({Read(1, 2), BadCrc(Answer(1, 2)), Read(2, 1), Answer(2, 1)}),
       {1, 0, 0, 1, 0, 0, 0},
       1},
      {"a request with a wrong CRC",
       Chunks({BadCrc(Read(1, 2)), Read(2, 1), Answer(2, 1)}),
       {0, 0, 0, 1, 0, 0, 0},
       1},
      {"two talkers at once",
       Chunks(
           {Read(1, 2), Cat({stray_noise, {0x01, 0x04}, stray_noise}), Read(2, 1), Answer(2, 1)}),
       {1, 0, 0, 0, 0, 0, 1},
       1},
      {"a missing reply", Chunks({Read(1, 2), Read(2, 1), Answer(2, 1)}), {1, 0, 0, 0, 1, 0, 0}, 1},
      {"a write answered with its own bytes",
       Chunks({Write(1), Write(1), Read(1, 1), Answer(1, 1)}),
       {2, 2, 0, 0, 0, 0, 0},
       2},
      {"a write unanswered, then the same write again",
       {{Write(1), 1'000}, {Write(1), 1'500'000}, {Write(1), 1'520'000}},
       {2, 1, 0, 0, 1, 0, 0},
       1},
      {"noise before a reply",
       Chunks({Read(1, 2), Cat({stray_noise, Answer(1, 2)})}),
       {1, 1, 0, 0, 0, 0, 0},
       1},
      {"an exception", Chunks({Read(1, 2), Refusal(1)}), {1, 1, 1, 0, 0, 0, 0}, 1},
      {"a reply after the master asked the next",
       Chunks({Read(1, 2), Read(2, 1), Answer(1, 2), Answer(2, 1)}),
       {1, 1, 0, 0, 0, 1, 0},
       2},
      // The broken reply's first eight bytes end in a valid CRC, as a request's would.
      {"a broken reply that begins like a request",
       Chunks({rtu::Frame(4, {4, 0, 0x5A, 0, 2}),
               BadCrc(rtu::Frame(4, {4, 4, 0x84, 0x91, 0x1F, 0x9D})), Read(2, 1), Answer(2, 1)}),
       {1, 0, 0, 1, 0, 0, 0},
       1,
       4},
      {"a reply later than the late limit",
       {{Read(1, 2), 1'000}, {Answer(1, 2), 400'000}},
       {1, 1, 0, 0, 0, 1, 0},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listened listened = Listen(c.chunks);
    const SlaveTally& one = listened.slaves[c.slave];
    std::vector<uint64_t> got{one.requests, one.replies, one.exceptions, one.crc_errors,
                              one.missing,  one.late,    one.collisions};
    EXPECT_EQ(got, c.slave1);
    uint64_t paired = 0;
    // A late reply's request may stand in the list twice, first with an empty reply when it was
    // given up and then with the real one; only the second is counted.
    for (const Exchange& exchange : listened.exchanges) paired += !exchange.reply.empty();
    EXPECT_EQ(paired, c.paired);
    EXPECT_EQ(listened.stray, 0u);
  }
}

// Every frame the script put on the wire comes out whole and in order, at
// every usual speed and however the converter cut the bytes.
TEST(FrameSplitterTest, RandomChunksMatchTheScript) {
  // Normal answers fill four of the nine entries; the others put each kind of trouble between
  // them.
  const std::vector<Fate> fates = {Fate::kAnswered, Fate::kAnswered,  Fate::kAnswered,
                                   Fate::kAnswered, Fate::kException, Fate::kMissing,
                                   Fate::kBadCrc,   Fate::kCollision, Fate::kLate};
  for (int baud : {9600, 19200, 38400, 115200}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("baud " + std::to_string(baud) + " seed " + std::to_string(seed));
      // Each speed and seed gets its own fixed sequence, 17'519 for seed 1 at 9600 baud, so a
      // failure repeats. Script, wire and chunks draw from the one generator, so changing the
      // order of these calls changes the data.
      std::mt19937 random(seed * 7919 + baud);
      auto script = testing::RandomScript(300, fates, &random);
      auto wire = testing::WireBytes(script, baud, 11, &random);
      // The last argument is the time of one 11-bit character in whole microseconds: 1'145 at 9600
      // baud, 95 at 115200.
      Listened listened = Listen(testing::Chunked(wire, 64, 16'000, &random), 11'000'000 / baud);

      auto expected = testing::ExpectedTally(script);
      for (auto& [slave, want] : expected) {
        const SlaveTally& got = listened.slaves[slave];
        SCOPED_TRACE("slave " + std::to_string(slave));
        EXPECT_EQ(got.requests, want.requests);
        EXPECT_EQ(got.replies, want.replies);
        EXPECT_EQ(got.exceptions, want.exceptions);
        EXPECT_EQ(got.crc_errors, want.crc_errors);
        EXPECT_EQ(got.missing, want.missing);
        EXPECT_EQ(got.late, want.late);
        EXPECT_EQ(got.collisions, want.collisions);
      }
      // The replies paired are the script's, byte for byte, in order.
      std::vector<Bytes> want_replies, got_replies;
      for (const auto& exchange : script) {
        // Only these fates end in a pair. A reply with a bad CRC and a collision reach the tally
        // as junk, and a missing reply has no bytes to compare.
        if (exchange.fate == Fate::kAnswered || exchange.fate == Fate::kException ||
            exchange.fate == Fate::kLate)
          want_replies.push_back(exchange.reply);
      }
      for (const Exchange& exchange : listened.exchanges)
        if (!exchange.reply.empty()) got_replies.push_back(exchange.reply);
      // Fatal, since the loop indexes both lists; one lost or extra reply would also shift every
      // later comparison.
      ASSERT_EQ(got_replies.size(), want_replies.size());
      for (size_t i = 0; i < want_replies.size(); ++i)
        ASSERT_EQ(got_replies[i], want_replies[i]) << "reply " << i;
      EXPECT_EQ(listened.stray, 0u);
    }
  }
}

}  // namespace
}  // namespace modbus::listen
