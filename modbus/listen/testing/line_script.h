// Test helper: a listened line written out byte by byte. A script of
// exchanges (a master's request and what its slave made of it) becomes the
// bytes on the wire with the time each one ends, and those reach the
// listener in chunks as a USB converter hands them over (a random count of
// bytes, or whatever came within its latency), seeded so a failure repeats.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "modbus/listen/line_tally.h"

namespace modbus::listen::testing {

enum class Fate { kAnswered, kException, kMissing, kBadCrc, kCollision, kLate };

struct ScriptedExchange {
  Bytes request;
  Bytes reply;  // the right reply (for kException the exception frame)
  Fate fate = Fate::kAnswered;
};

struct WireByte {
  uint8_t value;
  int64_t end_us;
  bool error = false;  // as heard: a parity or framing error
};

struct Chunk {
  Bytes bytes;
  int64_t time_us;
};

// A read of |count| registers from |address| at |slave| with its reply
// holding words drawn from |random|.
ScriptedExchange ReadExchange(int slave, int function, int address, int count,
                              std::mt19937* random);
// A write of |value| to |address| at |slave| (function 06), its reply.
ScriptedExchange WriteExchange(int slave, int address, uint16_t value);
// A random mix of exchanges to slaves 1 to 4, each fate among |fates|.
std::vector<ScriptedExchange> RandomScript(size_t count, const std::vector<Fate>& fates,
                                           std::mt19937* random);

// The wire at |baud| with |bits_per_char| (start, data, parity, stop): the
// master asks every |period_us|, a slave replies after 3.5 characters and
// a short turn-around, late ones after 250 ms; the master waits 600 ms for
// a reply before it asks the next.
std::vector<WireByte> WireBytes(const std::vector<ScriptedExchange>& script, int baud,
                                int bits_per_char, std::mt19937* random);
// The wire's bytes as a converter delivers them: chunks of 1 to |most|
// bytes, or what arrived within |latency_us|, whichever ends first.
std::vector<Chunk> Chunked(const std::vector<WireByte>& wire, size_t most, int64_t latency_us,
                           std::mt19937* random);

// The counts a listener must reach on |script| (limits of LineTally's default).
std::map<int, SlaveTally> ExpectedTally(const std::vector<ScriptedExchange>& script);

}  // namespace modbus::listen::testing
