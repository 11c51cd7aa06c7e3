/*
 * Builds repeatable Modbus traffic for tests, together with the counts a listener should reach on
 * it. RandomScript makes exchanges and gives each a fate; WireBytes lays them on a time line,
 * spoiling, delaying or leaving out replies as the fate says; Chunked then groups the bytes into
 * timed reads. ExpectedTally works from the script alone, so it checks the listener independently.
 * The random draws come from the caller's generator, so the seed and the order of calls decide the
 * result.
 */
#include "modbus/listen/testing/line_script.h"

#include <algorithm>

#include "rtu/rtu_frame.h"

namespace modbus::listen::testing {

namespace {

constexpr int64_t kLateDelayUs = 250'000;
constexpr int64_t kMasterWaitUs = 600'000;
constexpr int64_t kMasterPauseUs = 20'000;

Bytes Frame(int slave, Bytes pdu) { return rtu::Frame(static_cast<uint8_t>(slave), pdu); }

uint8_t Hi(int word) { return static_cast<uint8_t>(word >> 8); }
uint8_t Lo(int word) { return static_cast<uint8_t>(word); }

// What the line carries instead of the reply: the reply itself, a copy with
// a wrong CRC, or two talkers' bytes mixed (not a reply's length).
Bytes ReplyOnWire(const ScriptedExchange& exchange, std::mt19937* random) {
  Bytes reply = exchange.reply;
  // XOR with a nonzero mask always changes the byte, so the CRC is sure to be wrong.
  if (exchange.fate == Fate::kBadCrc) reply.back() ^= 0x5A;
  if (exchange.fate == Fate::kCollision) {
    // Random bits are cleared while bits 0 and 4 are kept. The first byte is then set to 0xFF,
    // outside the slaves 1 to 4 that RandomScript uses, and three more bytes spoil the length.
    for (uint8_t& byte : reply) byte &= static_cast<uint8_t>((*random)() | 0x11);
    reply[0] = 0xFF;
    reply.insert(reply.end(), {0x00, 0xF8, 0x7E});
  }
  return reply;
}

void Append(const Bytes& frame, int64_t start_us, int64_t char_us, std::vector<WireByte>* wire) {
  // Times mark the end of a byte: with 572 us per character and a start at 10,000, the first ends
  // at 10,572 and the eighth at 14,576.
  for (size_t i = 0; i < frame.size(); ++i)
    wire->push_back({frame[i], start_us + static_cast<int64_t>(i + 1) * char_us});
}

}  // namespace

ScriptedExchange ReadExchange(int slave, int function, int address, int count,
                              std::mt19937* random) {
  ScriptedExchange exchange;
  exchange.request = Frame(
      slave, {static_cast<uint8_t>(function), Hi(address), Lo(address), Hi(count), Lo(count)});
  // The byte count must fit in one byte, so |count| may be at most 127; 3 registers give 6.
  Bytes pdu{static_cast<uint8_t>(function), static_cast<uint8_t>(2 * count)};
  for (int i = 0; i < count; ++i) {
    int word = static_cast<int>((*random)() & 0xFFFF);
    pdu.push_back(Hi(word));
    pdu.push_back(Lo(word));
  }
  exchange.reply = Frame(slave, pdu);
  return exchange;
}

ScriptedExchange WriteExchange(int slave, int address, uint16_t value) {
  ScriptedExchange exchange;
  exchange.request = Frame(slave, {6, Hi(address), Lo(address), Hi(value), Lo(value)});
  exchange.reply = exchange.request;
  return exchange;
}

// About a quarter are writes, a quarter long reads with function 3 and half short reads with
// function 4. |fates| must not be empty, as its size is the divisor of the draw.
std::vector<ScriptedExchange> RandomScript(size_t count, const std::vector<Fate>& fates,
                                           std::mt19937* random) {
  std::vector<ScriptedExchange> script;
  for (size_t i = 0; i < count; ++i) {
    int slave = 1 + static_cast<int>((*random)() % 4);
    ScriptedExchange exchange;
    switch ((*random)() % 4) {
      case 0:
        exchange = WriteExchange(slave, static_cast<int>((*random)() % 200),
                                 static_cast<uint16_t>((*random)()));
        break;
      case 1:
        exchange = ReadExchange(slave, 3, static_cast<int>((*random)() % 300),
                                1 + static_cast<int>((*random)() % 120), random);
        break;
      default:
        exchange = ReadExchange(slave, 4, static_cast<int>((*random)() % 300),
                                1 + static_cast<int>((*random)() % 12), random);
    }
    exchange.fate = fates[(*random)() % fates.size()];
    if (exchange.fate == Fate::kException) {
      // An exception reply carries the function with its top bit set, so 3 becomes 0x83, then the
      // exception code.
      exchange.reply = Frame(slave, {static_cast<uint8_t>(exchange.request[1] | 0x80), 2});
    }
    script.push_back(exchange);
  }
  return script;
}

std::vector<WireByte> WireBytes(const std::vector<ScriptedExchange>& script, int baud,
                                int bits_per_char, std::mt19937* random) {
  const int64_t char_us = 1'000'000LL * bits_per_char / baud;
  // 3.5 characters, but at least 1750 us: 11 bits at 19200 baud give 572 us a character and 2002
  // us of silence, while at 115200 the 95 us characters would give 332, so 1750 is used.
  const int64_t silence_us = std::max<int64_t>(char_us * 7 / 2, 1750);
  std::vector<WireByte> wire;
  int64_t now = 10'000;
  for (const ScriptedExchange& exchange : script) {
    Append(exchange.request, now, char_us, &wire);
    now = wire.back().end_us;
    if (exchange.fate == Fate::kMissing) {
      // Nothing is sent for the reply; the next request starts once the master's full wait is
      // over.
      now += kMasterWaitUs;
      continue;
    }
    int64_t turn = silence_us + static_cast<int64_t>((*random)() % 3000);
    if (exchange.fate == Fate::kLate) turn = kLateDelayUs;
    Bytes reply = ReplyOnWire(exchange, random);
    Append(reply, now + turn, char_us, &wire);
    now = wire.back().end_us + silence_us + kMasterPauseUs;
  }
  return wire;
}

std::vector<Chunk> Chunked(const std::vector<WireByte>& wire, size_t most, int64_t latency_us,
                           std::mt19937* random) {
  std::vector<Chunk> chunks;
  size_t at = 0;
  while (at < wire.size()) {
    size_t want = 1 + (*random)() % most;
    // |most| and |latency_us| must be above zero. The deadline lies at least 1 us after the first
    // waiting byte, so each chunk takes at least one byte and the loop ends.
    int64_t deadline = wire[at].end_us + 1 + static_cast<int64_t>((*random)() % latency_us);
    Chunk chunk;
    while (at < wire.size() && chunk.bytes.size() < want && wire[at].end_us <= deadline) {
      chunk.bytes.push_back(wire[at].value);
      chunk.time_us = wire[at].end_us;
      ++at;
    }
    // A full chunk is handed over when its last byte ends, a shorter one at the deadline. With
    // bytes ending at 10,572, 11,144, 11,716 and 12,288, a want of 8 and a deadline of 12,000,
    // three bytes arrive, stamped 12,000.
    chunk.time_us = chunk.bytes.size() == want ? chunk.time_us : deadline;
    chunks.push_back(chunk);
  }
  return chunks;
}

// Each exchange counts as one request. Exceptions and late replies also count as replies; a bad
// CRC or a collision counts neither as a reply nor as missing.
std::map<int, SlaveTally> ExpectedTally(const std::vector<ScriptedExchange>& script) {
  std::map<int, SlaveTally> tally;
  for (const ScriptedExchange& exchange : script) {
    SlaveTally& slave = tally[exchange.request[0]];
    ++slave.requests;
    switch (exchange.fate) {
      case Fate::kAnswered:
        ++slave.replies;
        break;
      case Fate::kException:
        ++slave.replies;
        ++slave.exceptions;
        break;
      case Fate::kMissing:
        ++slave.missing;
        break;
      case Fate::kBadCrc:
        ++slave.crc_errors;
        break;
      case Fate::kCollision:
        ++slave.collisions;
        break;
      case Fate::kLate:
        ++slave.replies;
        ++slave.late;
        break;
    }
  }
  return tally;
}

}  // namespace modbus::listen::testing
